#include "sitelogin/browser/jar_bridge.h"

#include "http/network.h"
#include "sitelogin/browser/browser_profile.h"

#include <QPointer>

namespace sitelogin::browser {

JarBridge::JarBridge(BrowserProfile& profile, http::Network& network) : network_(network) {
    // In place before the jar is read: what the jar learns after the reading reaches the
    // browser through it.
    network.set_cookie_listener(
        [profile = QPointer<BrowserProfile>(&profile)](const std::vector<http::Cookie>& cookies) {
            if (profile)
                profile->take_jar_cookies(cookies);
        });
    profile.take_jar_cookies(network.cookies());
    connect(&profile, &BrowserProfile::cookie_added, this, [this](const http::Cookie& c) { network_.set_cookie(c); });
    connect(&profile, &BrowserProfile::cookie_removed, this,
            [this](const http::Cookie& c) { network_.remove_cookie_if_held(c); });
}

JarBridge::~JarBridge() { network_.set_cookie_listener({}); }

} // namespace sitelogin::browser
