#pragma once
// How the run keeps the session alive, picks itself up after a sign-out and spreads its firings:
// the agent's settings (pz.ini, section "运行"), read afresh whenever the run needs them.

#include "store/settings_keys.h"

namespace store { class SettingsFile; }

namespace engine {

struct RunTiming {
    // With a run active and no request to the site for this long, the sign-in is checked; 0: never.
    int keep_alive_minutes = store::keys::kKeepAliveMinutes.by_default;
    // A run that stopped because the site signed the agent out starts again after a new sign-in.
    bool resume_after_sign_in = store::keys::kResumeAfterSignIn.by_default;
    // Each firing waits a random number of seconds up to this after its node's minute began.
    int random_delay_seconds = store::keys::kRandomDelaySeconds.by_default;

    bool operator==(const RunTiming&) const = default;
};

// What the file holds; numbers out of range are taken to the nearest allowed value.
RunTiming read_run_timing(const store::SettingsFile& settings);
// False when the settings file could not be written.
bool write_run_timing(const store::SettingsFile& settings, const RunTiming& timing);

} // namespace engine
