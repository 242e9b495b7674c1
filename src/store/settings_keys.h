#pragma once
// Every section and key of the settings file data/pz.ini, named once, the switches and numbers
// with their defaults. The values themselves are read and written through SettingsFile.

#include "store/setting.h"

namespace store::keys {

// The plan editor's boxes: each key is the objectName of the box whose text it keeps.
inline constexpr const char* kInterfaceSection = "界面";

// The remembered site account and the optional host overrides (host or host:port).
inline constexpr const char* kSiteSection = "搜房网";
inline constexpr const char* kUser = "user";
inline constexpr const char* kPassword = "pass";
inline constexpr const char* kPortalHost = "portal";
inline constexpr const char* kBackofficeHost = "backoffice";

// The unattended day: "1" switches each on, "0" off.
inline constexpr const char* kRunSection = "运行";
inline constexpr Switch kAutostart{"autostart", false}; // start with the desktop session
inline constexpr Switch kAutorun{"autorun", false};     // start the run once the plan list is loaded
inline constexpr Switch kKeepAwake{"keepawake", true};  // no idle sleep while a run is active
// The run's timing, in the same section, each a decimal number ("1"/"0" for the switch).
// Sign-in check after this many quiet minutes; 0 off.
inline constexpr Number kKeepAliveMinutes{"keepalive", 20, 0, 600};
// A run stopped by a sign-out goes on after a sign-in.
inline constexpr Switch kResumeAfterSignIn{"autoresume", true};
// Each firing waits up to this many seconds.
inline constexpr Number kRandomDelaySeconds{"randomdelay", 0, 0, 50};

} // namespace store::keys
