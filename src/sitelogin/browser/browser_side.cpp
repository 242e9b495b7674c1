#include "sitelogin/browser/browser_side.h"

#include "common/overloaded.h"
#include "sitelogin/browser/browser_profile.h"
#include "sitelogin/browser/site_login_window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QEvent>
#include <QWindow>

#include <cstdio>
#include <variant>

namespace sitelogin::browser {
namespace {

using namespace protocol;

// The program sends its first message as it starts the browser; a browser that never gets it
// goes by itself.
constexpr int kOpenWaitMs = 60000;
// How long the last messages may take to go out as the browser ends.
constexpr int kFlushMs = 2000;

// Makes the login window belong to the program's window `opener`, as the window manager sees
// it: in front of it, over it, one program. Another process's window can be named so on X11
// only. The opener is given before the window is first shown, so the window manager never sees
// it belong to nobody. Should Qt make the window's native window anew (a page view that needs
// another kind of window, which the login window avoids by starting its page first), the new
// one would belong to nobody: each new one is given the opener again before it is shown.
class Belonging final : public QObject {
public:
    Belonging(QWidget& window, std::uint64_t opener) : window_(window) {
        if (opener == 0 || QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        opener_.reset(QWindow::fromWinId(static_cast<WId>(opener)));
        if (!opener_)
            return;
        window_.winId();
        give_opener();
        window_.installEventFilter(this);
    }
    ~Belonging() override { window_.removeEventFilter(this); }
    Belonging(const Belonging&) = delete;
    Belonging& operator=(const Belonging&) = delete;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::WinIdChange)
            give_opener();
        return QObject::eventFilter(receiver, event);
    }

private:
    void give_opener() {
        if (QWindow* handle = window_.windowHandle()) {
            handle->setTransientParent(opener_.get());
            handle->setModality(window_.windowModality());
        }
    }

    QWidget& window_;
    // The program's window, as this process names it; the program's own, never destroyed here.
    std::unique_ptr<QWindow> opener_;
};

} // namespace

BrowserSide::BrowserSide(int fd) : channel_(fd) {
    channel_.received = [this](const std::string& body) { return take(body); };
    channel_.ended = [this](Channel::End why) {
        if (why == Channel::End::Oversized)
            end(kBadMessageExitStatus, "the program sent a frame larger than any message");
        else if (why == Channel::End::NotAMessage)
            end(kBadMessageExitStatus, "the program sent what is not a message, or not in its place");
        else
            end(0, nullptr);
    };
    if (!channel_.open()) {
        // From the event loop: the application is not running yet.
        QTimer::singleShot(0, this, [this] { end(1, "no socket to the program"); });
        return;
    }
    no_open_.setSingleShot(true);
    connect(&no_open_, &QTimer::timeout, this, [this] { end(1, "the program sent nothing"); });
    no_open_.start(kOpenWaitMs);
}

BrowserSide::~BrowserSide() {
    // The window and its pages before the profile they use.
    belonging_.reset();
    window_.reset();
    profile_.reset();
}

bool BrowserSide::take(const std::string& body) {
    const std::optional<ToBrowser> message = decode_to_browser(body);
    // Open comes first and once.
    if (!message || std::holds_alternative<Open>(*message) == desk_.has_value())
        return false;
    std::visit(common::Overloaded{
                   [this](const Open& m) { open(m); },
                   [this](const Answer& m) { desk_->take(m); },
                   [this](const JarCookies& m) { profile_->take_jar_cookies(m.cookies); },
                   [this](const Raise&) { raise(); },
               },
               *message);
    return true;
}

void BrowserSide::open(const Open& open) {
    no_open_.stop();
    hosts_ = {open.portal_host, open.backoffice_host};
    desk_.emplace(channel_, open.saved);
    profile_ = std::make_unique<BrowserProfile>(open.profile_folder);
    connect(profile_.get(), &BrowserProfile::cookie_added, this,
            [this](const http::Cookie& cookie) { channel_.send(encode(CookieAdded{cookie})); });
    connect(profile_.get(), &BrowserProfile::cookie_removed, this,
            [this](const http::Cookie& cookie) { channel_.send(encode(CookieRemoved{cookie})); });
    profile_->take_jar_cookies(open.cookies);

    window_ = std::make_unique<SiteLoginWindow>(
        nullptr, SiteLoginDeps{*desk_, hosts_, *profile_, automation_});
    // As a modal dialog over the program's window: the window manager keeps it in front.
    window_->setWindowModality(Qt::ApplicationModal);
    belonging_ = std::make_unique<Belonging>(*window_, open.opener_window);
    connect(window_.get(), &QDialog::finished, this, &BrowserSide::window_closed);
    window_->show();
    raise();
}

void BrowserSide::raise() {
    if (!window_)
        return;
    if (window_->isMinimized())
        window_->showNormal();
    window_->raise();
    window_->activateWindow();
}

void BrowserSide::window_closed() {
    channel_.send(encode(Closed{window_->picked_ids()}));
    channel_.flush(kFlushMs);
    end(0, nullptr);
}

void BrowserSide::end(int status, const char* why) {
    if (ending_)
        return;
    ending_ = true;
    if (why)
        std::fprintf(stderr, "qicheng-browser: %s; ending\n", why);
    if (desk_)
        desk_->program_gone();
    channel_.close();
    QCoreApplication::exit(status);
}

} // namespace sitelogin::browser
