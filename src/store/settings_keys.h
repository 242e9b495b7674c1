#pragma once
// Every section and key of the settings file data/pz.ini, named once. The values themselves
// are read and written through SettingsFile.

namespace store::keys {

// The plan editor's boxes: each key is the objectName of the box whose text it keeps.
inline constexpr const char* kInterfaceSection = "界面";

// The remembered site account and the optional host overrides (host or host:port).
inline constexpr const char* kSiteSection = "搜房网";
inline constexpr const char* kUser = "user";
inline constexpr const char* kPassword = "pass";
inline constexpr const char* kPortalHost = "portal";
inline constexpr const char* kBackofficeHost = "backoffice";

// The unattended day: "1" switches each on, "0" off; missing or any other value leaves each as
// it is by default: autostart and autorun off, keepawake on.
inline constexpr const char* kRunSection = "运行";
inline constexpr const char* kAutostart = "autostart"; // start with the desktop session
inline constexpr const char* kAutorun = "autorun";     // start the run once the plan list is loaded
inline constexpr const char* kKeepAwake = "keepawake"; // no idle sleep while a run is active
// The run's timing, in the same section, each a decimal number ("1"/"0" for the switch); a value
// that is missing or not a number is the default.
inline constexpr const char* kKeepAliveMinutes = "keepalive";     // sign-in check after this many quiet minutes; 0 off
inline constexpr const char* kResumeAfterSignIn = "autoresume";   // a run stopped by a sign-out goes on after a sign-in
inline constexpr const char* kRandomDelaySeconds = "randomdelay"; // each firing waits up to this long

} // namespace store::keys
