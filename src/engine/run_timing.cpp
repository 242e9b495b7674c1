/*
 * Reads the three run settings from the run section of the settings file and writes them back.
 */
#include "engine/run_timing.h"

#include "store/settings.h"

namespace engine {

namespace keys = store::keys;

RunTiming read_run_timing(const store::SettingsFile& settings) {
    return {settings.read(keys::kRunSection, keys::kKeepAliveMinutes),
            settings.read(keys::kRunSection, keys::kResumeAfterSignIn),
            settings.read(keys::kRunSection, keys::kRandomDelaySeconds)};
}

bool write_run_timing(const store::SettingsFile& settings, const RunTiming& timing) {
    // Each write stands alone: one that fails does not keep the others back.
    const bool keep_alive = settings.write(keys::kRunSection, keys::kKeepAliveMinutes, timing.keep_alive_minutes);
    const bool resume = settings.write(keys::kRunSection, keys::kResumeAfterSignIn, timing.resume_after_sign_in);
    const bool delay = settings.write(keys::kRunSection, keys::kRandomDelaySeconds, timing.random_delay_seconds);
    // Reports success only when all three writes succeeded.
    return keep_alive && resume && delay;
}

} // namespace engine
