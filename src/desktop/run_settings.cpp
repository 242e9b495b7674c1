#include "desktop/run_settings.h"

#include "store/settings.h"
#include "store/settings_keys.h"

namespace desktop {

bool run_setting_on(const store::SettingsFile& settings, const char* key, bool by_default) {
    const std::string value = settings.read(store::keys::kRunSection, key);
    return value == "1" || (value != "0" && by_default);
}

bool write_run_setting(const store::SettingsFile& settings, const char* key, bool on) {
    return settings.write(store::keys::kRunSection, key, on ? "1" : "0");
}

} // namespace desktop
