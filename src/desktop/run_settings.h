#pragma once
// The switches of section "运行" of the settings file: "1" is on, "0" off; missing or any other
// value is the switch's default.

#include <string>

namespace store { class SettingsFile; }

namespace desktop {

bool run_setting_on(const store::SettingsFile& settings, const char* key, bool by_default = false);
// Writes "1" or "0"; false when the settings file could not be written.
bool write_run_setting(const store::SettingsFile& settings, const char* key, bool on);

// How the run keeps the session alive, picks itself up and spreads its firings.
struct RunTiming {
    // With a run active and no request to the site for this long, the sign-in is checked; 0: never.
    int keep_alive_minutes = 20;
    // A run that stopped because the site signed the agent out starts again after a new sign-in.
    bool resume_after_sign_in = true;
    // Each firing waits a random number of seconds up to this after its node's minute began.
    int random_delay_seconds = 0;

    bool operator==(const RunTiming&) const = default;
};
inline constexpr int kMaxKeepAliveMinutes = 600;
inline constexpr int kMaxRandomDelaySeconds = 50;

// Numbers out of range are taken to the nearest allowed value.
RunTiming read_run_timing(const store::SettingsFile& settings);
// False when the settings file could not be written.
bool write_run_timing(const store::SettingsFile& settings, const RunTiming& timing);

} // namespace desktop
