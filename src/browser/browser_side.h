#pragma once
// The browser process's whole life: it waits for the program's first message, shows the site
// login window over the program's window, keeps the browser's cookies and the program's jar in
// step, and ends the application when the window closes (status 0), when the program goes (0),
// or when the program sent what is not a message (kBadMessageExitStatus).

#include "browser/remote_desk.h"
#include "browserlink/channel.h"
#include "site/hosts.h"
#include "webpage/page_automation.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

namespace sitelogin {
class BrowserProfile;
class SiteLoginWindow;
} // namespace sitelogin

namespace browser {

class BrowserSide final : public QObject {
public:
    // `fd` is the browser's end of the socket to the program.
    explicit BrowserSide(int fd);
    ~BrowserSide() override;
    BrowserSide(const BrowserSide&) = delete;
    BrowserSide& operator=(const BrowserSide&) = delete;

private:
    // False when `body` is not a message for the browser, or not in its place: the channel
    // then ends, and so does the browser.
    bool take(const std::string& body);
    void open(const browserlink::Open& open);
    void raise();
    void window_closed();
    void end(int status, const char* why);

    browserlink::Channel channel_;
    QTimer no_open_;
    site::SiteHosts hosts_;
    std::optional<RemoteDesk> desk_;
    // Declared before the window, which goes first: the profile outlives every page using it.
    std::unique_ptr<sitelogin::BrowserProfile> profile_;
    webpage::PageAutomation automation_;
    std::unique_ptr<sitelogin::SiteLoginWindow> window_;
    std::unique_ptr<QObject> belonging_;
    bool ending_ = false;
};

} // namespace browser
