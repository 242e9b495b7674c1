#pragma once
// What the site login window "登录提取" works with: the agent signs in to the site in its
// embedded browser, and may tick listings on the back office's pages and take their IDs.

class QWidget;
namespace site { struct SiteHosts; }
namespace sitelogin::page { class PageAutomation; }
namespace sitelogin::protocol { class LoginDesk; }

namespace sitelogin::browser {

class BrowserProfile;

// All of it outlives the window.
struct SiteLoginDeps {
    // The program: the site's requests behind the window, the agent ID and the saved account.
    protocol::LoginDesk& desk;
    const site::SiteHosts& hosts;
    BrowserProfile& profile;
    // The page-automation instance used for picking listings.
    page::PageAutomation& automation;
};

} // namespace sitelogin::browser
