/*
 * Reads and writes the run section of the settings file as switches and bounded numbers. Switches
 * are stored as "1" and "0". A number must fill the whole stored text in decimal and is then
 * clamped; anything unreadable falls back to the RunTiming default.
 */
#include "desktop/run_settings.h"

#include "store/settings.h"
#include "store/settings_keys.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace desktop {

bool run_setting_on(const store::SettingsFile& settings, const char* key, bool by_default) {
    const std::string value = settings.read(store::keys::kRunSection, key);
    // Only an exact "0" overrides a default of on; "yes" or an empty value gives by_default.
    return value == "1" || (value != "0" && by_default);
}

bool write_run_setting(const store::SettingsFile& settings, const char* key, bool on) {
    return settings.write(store::keys::kRunSection, key, on ? "1" : "0");
}

namespace {

// The whole value as a decimal number, or nothing.
std::optional<long long> number_in(const std::string& value) {
    long long number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // from_chars accepts a leading number, so its end must reach the value's end. "12x", "+5" and
    // numbers too large for long long are all rejected.
    if (value.empty() || error != std::errc() || end != value.data() + value.size())
        return std::nullopt;
    return number;
}

int number_setting(const store::SettingsFile& settings, const char* key, int by_default, int high) {
    const std::optional<long long> number = number_in(settings.read(store::keys::kRunSection, key));
    // Clamping happens on long long before narrowing: "900" with a high of 600 gives 600, and "-3"
    // gives 0.
    return number ? static_cast<int>(std::clamp<long long>(*number, 0, high)) : by_default;
}

} // namespace

RunTiming read_run_timing(const store::SettingsFile& settings) {
    const RunTiming defaults;
    return {number_setting(settings, store::keys::kKeepAliveMinutes, defaults.keep_alive_minutes, kMaxKeepAliveMinutes),
            run_setting_on(settings, store::keys::kResumeAfterSignIn, defaults.resume_after_sign_in),
            number_setting(settings, store::keys::kRandomDelaySeconds, defaults.random_delay_seconds,
                           kMaxRandomDelaySeconds)};
}

bool write_run_timing(const store::SettingsFile& settings, const RunTiming& timing) {
    // Each write stands alone: one that fails does not keep the others back.
    const bool keep_alive = settings.write(store::keys::kRunSection, store::keys::kKeepAliveMinutes,
                                           std::to_string(std::clamp(timing.keep_alive_minutes, 0, kMaxKeepAliveMinutes)));
    const bool resume = write_run_setting(settings, store::keys::kResumeAfterSignIn, timing.resume_after_sign_in);
    const bool delay =
        settings.write(store::keys::kRunSection, store::keys::kRandomDelaySeconds,
                       std::to_string(std::clamp(timing.random_delay_seconds, 0, kMaxRandomDelaySeconds)));
    // Values are written clamped to the ranges read_run_timing uses, so they read back unchanged.
    return keep_alive && resume && delay;
}

} // namespace desktop
