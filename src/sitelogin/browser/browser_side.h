#pragma once
// The browser process's whole life: it waits for the program's first message, shows the site
// login window over the program's window, keeps the browser's cookies and the program's jar in
// step, and ends the application when the window closes (status 0), when the program goes (0),
// or when the program sent what is not a message (kBadMessageExitStatus).

#include "site/hosts.h"
#include "sitelogin/browser/page/page_automation.h"
#include "sitelogin/browser/remote_desk.h"
#include "sitelogin/protocol/channel.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

namespace sitelogin::browser {

class BrowserProfile;
class SiteLoginWindow;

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
    void open(const protocol::Open& open);
    void raise();
    void window_closed();
    void end(int status, const char* why);

    protocol::Channel channel_;
    QTimer no_open_;
    site::SiteHosts hosts_;
    std::optional<RemoteDesk> desk_;
    // Declared before the window, which goes first: the profile outlives every page using it.
    std::unique_ptr<BrowserProfile> profile_;
    page::PageAutomation automation_;
    std::unique_ptr<SiteLoginWindow> window_;
    std::unique_ptr<QObject> belonging_;
    bool ending_ = false;
};

} // namespace sitelogin::browser
