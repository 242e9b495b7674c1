#pragma once
// The site account on the site's login page: the page titled "搜房帮登录" on the portal or the
// back-office host (a page of any other host with that title is neither filled nor read). On
// the first sight of it during one opening of the site login window the user name and password
// saved before are filled in; a pass looks every 500 ms, on the UI thread.
//
// What the agent sends from that page is offered to the desk as it goes out, never saved as it
// is typed: the desk saves the pair only when its next check of the back office finds the agent
// signed in. A half-typed password, a failed attempt, a password longer than the file keeps or
// one it cannot hold exactly leaves the pair saved before as it was; that pair is also the
// password of the lock window.

#include "sitelogin/browser/page/page_automation.h"
#include "sitelogin/protocol/login_desk.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>
#include <string>

class QWidget;
class QWebEnginePage;
namespace site { struct SiteHosts; }

namespace sitelogin::browser {

// Title of the site's login page.
inline constexpr const char* kLoginPageTitle = "搜房帮登录";

class CredentialAutofill final : public QObject {
    Q_OBJECT
public:
    // The pair saved before, and where a pair that signed in is saved, are `desk`'s.
    CredentialAutofill(QWidget* browser, const site::SiteHosts& hosts, protocol::LoginDesk& desk,
                       QObject* parent = nullptr);
    ~CredentialAutofill() override;

    // The first pass runs from the event loop at once, then one every 500 ms.
    void start();
    // No pass begins after this, and a pass under way ends without touching anything more.
    void stop();

    // `page` is leaving its document for the answer to a form sent from it. Call it as the
    // navigation starts, while the document is still there: when it is the login page, the pair
    // in its boxes is the one being tried (read without waiting; it replaces the one before, at
    // the desk too).
    void form_sent(QWebEnginePage* page);
    // A page finished loading in the browser: the login page again means the attempt failed,
    // and its pair is withdrawn.
    void page_loaded(const std::string& address, const std::string& title);
    // Whether a pair sent from the login page waits to be confirmed by a sign-in check.
    bool trying() const { return reading_ || tried_.has_value(); }
    // The window's check found the browser signed in: no pair is waited for any more (the desk
    // saved the one offered before that check, or keeps a later one for its next).
    void signed_in() { tried_.reset(); }

Q_SIGNALS:
    // After each whole pass; `login_page` when the pass found the login page. A watcher learns
    // from it that the page has been looked at.
    void pass_finished(bool login_page);

private:
    using Pair = protocol::Account;

    void run_pass();
    void fill_saved_credentials();
    bool is_login_page(const page::DocumentSnapshot& page) const;
    // The pair in the login page's boxes when it can be saved exactly; nullopt otherwise.
    std::optional<Pair> savable_pair(const page::DocumentSnapshot& page) const;

    // Its own instance: the window's handlers may use the program's instance in the middle of
    // a pass, which waits for the page with the event loop running.
    page::PageAutomation automation_;
    QPointer<QWidget> browser_;
    const site::SiteHosts& hosts_;
    protocol::LoginDesk& desk_;
    QTimer timer_;
    bool running_ = false;
    bool filled_ = false;
    // A form was sent from a page whose boxes are still being read.
    bool reading_ = false;
    // Counts the forms sent, so that a late answer for an earlier one is dropped.
    unsigned long long sent_ = 0;
    std::optional<Pair> tried_;
};

} // namespace sitelogin::browser
