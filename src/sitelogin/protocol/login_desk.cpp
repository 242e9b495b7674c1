/*
 * Decides whether an account pair may be saved: both parts non-empty, the password within the GBK
 * byte limit, and both texts storable by the settings file.
 */
#include "sitelogin/protocol/login_desk.h"

#include "common/encoding.h"
#include "store/settings.h"

namespace sitelogin::protocol {

bool savable(const Account& account) {
    return !account.user.empty() && !account.password.empty() &&
           common::gbk_length(account.password) <= kMaxSavedPasswordBytes &&
           store::SettingsFile::can_hold(account.user) && store::SettingsFile::can_hold(account.password);
}

} // namespace sitelogin::protocol
