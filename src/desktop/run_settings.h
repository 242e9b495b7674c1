#pragma once
// The switches of section "运行" of the settings file: "1" is on, "0" off; missing or any other
// value is the switch's default.

#include "engine/run_timing.h"

#include <string>

namespace store { class SettingsFile; }

namespace desktop {

bool run_setting_on(const store::SettingsFile& settings, const char* key, bool by_default = false);
// Writes "1" or "0"; false when the settings file could not be written.
bool write_run_setting(const store::SettingsFile& settings, const char* key, bool on);

using RunTiming = engine::RunTiming;
inline constexpr int kMaxKeepAliveMinutes = 600;
inline constexpr int kMaxRandomDelaySeconds = 50;

// Numbers out of range are taken to the nearest allowed value.
RunTiming read_run_timing(const store::SettingsFile& settings);
// False when the settings file could not be written.
bool write_run_timing(const store::SettingsFile& settings, const RunTiming& timing);

} // namespace desktop
