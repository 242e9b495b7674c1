#pragma once
// What the site login window "登录提取" works with: the agent signs in to the site in its
// embedded browser, and may tick listings on the back office's pages and take their IDs.

class QWidget;
namespace browserlink { class LoginDesk; }
namespace site { struct SiteHosts; }
namespace webpage { class PageAutomation; }

namespace sitelogin {

class BrowserProfile;

// All of it outlives the window.
struct SiteLoginDeps {
    // The program: the site's requests behind the window, the agent ID and the saved account.
    browserlink::LoginDesk& desk;
    const site::SiteHosts& hosts;
    BrowserProfile& profile;
    // The page-automation instance used for picking listings.
    webpage::PageAutomation& automation;
};

} // namespace sitelogin
