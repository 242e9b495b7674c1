#include "sitelogin/program/browser_process.h"

#include "common/child_descriptors.h"
#include "common/overloaded.h"
#include "http/network.h"
#include "site/hosts.h"
#include "site/session.h"
#include "sitelogin/program/input_block.h"
#include "uikit/message_box.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace sitelogin::program {

using namespace protocol;
namespace {

const QString kExecutableName = QStringLiteral("qicheng-browser");
// The browser's end of the socket is this descriptor in its process.
constexpr int kBrowserChannelFd = 3;
// A browser that closed its window goes by itself at once; one still there after this is ended.
constexpr int kLingerMs = 10000;
// How long the program waits for an open browser to go as the program ends.
constexpr int kGoingMs = 3000;

std::string why_it_ended(int exit_code, bool crashed) {
    if (crashed)
        return "内置浏览器意外退出（信号 " + std::to_string(exit_code) + "），登录窗口已关闭";
    if (exit_code == kBadMessageExitStatus)
        return "内置浏览器收到无法识别的消息而退出，登录窗口已关闭";
    return "内置浏览器意外退出（退出码 " + std::to_string(exit_code) + "），登录窗口已关闭";
}

// Inside the browser's process after the fork, before it runs the executable: only calls that
// are safe there.
void hand_socket_to_browser(int browser_end) {
    // The descriptor keeps its number across the exec; the program's end is among those closed.
    if (browser_end == kBrowserChannelFd)
        ::fcntl(kBrowserChannelFd, F_SETFD, 0);
    else
        ::dup2(browser_end, kBrowserChannelFd);
    // The browser gets what it is given and nothing else.
    common::close_on_exec_from(kBrowserChannelFd + 1);
    // The browser goes with the program, however the program ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

} // namespace

QString browser_executable() {
    const QDir beside(QCoreApplication::applicationDirPath());
    const QString installed = beside.filePath(QStringLiteral("../lib/qicheng/") + kExecutableName);
    if (!QFileInfo::exists(beside.filePath(kExecutableName)) && QFileInfo::exists(installed))
        return QDir::cleanPath(installed);
    return beside.filePath(kExecutableName);
}

BrowserProcess::BrowserProcess(BrowserDeps deps)
    : deps_(std::move(deps)), desk_(deps_.runner, deps_.hosts, deps_.session, deps_.settings) {}

BrowserProcess::~BrowserProcess() {
    if (!process_)
        return;
    process_->disconnect(this);
    deps_.network.set_cookie_listener({});
    // Its socket closing tells the browser to go.
    channel_.reset();
    if (!process_->waitForFinished(kGoingMs)) {
        process_->kill();
        process_->waitForFinished(kGoingMs);
    }
}

qint64 BrowserProcess::process_id() const { return process_ ? process_->processId() : 0; }

void BrowserProcess::open_site_login(QWidget* opener) {
    if (running())
        return raise();
    start(opener, deps_.hosts.portal_home());
}

std::string BrowserProcess::pick_listings(QWidget* opener, const std::string& start_address) {
    if (running()) {
        raise();
        return {};
    }
    if (!start(opener, start_address))
        return {};
    QEventLoop wait;
    std::string picked;
    picks_ = {&wait, &picked};
    QPointer<BrowserProcess> alive(this);
    wait.exec();
    if (alive)
        picks_ = {};
    return picked;
}

bool BrowserProcess::start(QWidget* opener, const std::string& start_address) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        const QString why = QString::fromLocal8Bit(::strerror(errno));
        uikit::show_message(opener, QStringLiteral("内置浏览器无法启动：") + why);
        return false;
    }
    auto* process = new QProcess(this);
    // Whatever the browser's engine says goes where the program's own messages go.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    const int browser_end = ends[1];
    process->setChildProcessModifier([browser_end] { hand_socket_to_browser(browser_end); });
    process->start(deps_.executable, {QStringLiteral("--channel"), QString::number(kBrowserChannelFd)});
    const bool started = process->waitForStarted();
    ::close(ends[1]);
    if (!started) {
        ::close(ends[0]);
        const QString why = process->errorString();
        delete process;
        uikit::show_message(opener, QStringLiteral("内置浏览器无法启动：") + why);
        return false;
    }

    process_ = process;
    const unsigned long long mine = ++generation_;
    connect(process, &QProcess::finished, this, [this, mine](int exit_code, QProcess::ExitStatus status) {
        if (mine == generation_)
            process_finished(exit_code, status == QProcess::CrashExit);
    });
    channel_ = std::make_unique<Channel>(ends[0]);
    channel_->received = [this](const std::string& body) { return take(body); };
    channel_->ended = [this](Channel::End why) { channel_ended(why); };

    deps_.session.set_start_address(start_address);
    // In place before the jar is read: what the jar learns after the reading reaches the
    // browser through it.
    deps_.network.set_cookie_listener([this, mine](const std::vector<http::Cookie>& cookies) {
        if (mine == generation_ && channel_)
            channel_->send(encode(JarCookies{cookies}));
    });
    Open open{.portal_host = deps_.hosts.portal,
              .backoffice_host = deps_.hosts.backoffice,
              .saved = desk_.saved_account(),
              .profile_folder = deps_.storage.string(),
              .cookies = deps_.network.cookies()};
    QWidget* over = opener ? opener->window() : nullptr;
    // Another process's window can be named as the one the login window belongs to on X11 only.
    if (over && QGuiApplication::platformName() == QLatin1String("xcb"))
        open.opener_window = static_cast<std::uint64_t>(over->winId());
    channel_->send(encode(open));
    if (over)
        block_ = std::make_unique<InputBlock>(over, [this] { raise(); });
    return true;
}

bool BrowserProcess::take(const std::string& body) {
    const std::optional<ToProgram> message = decode_to_program(body);
    if (!message)
        return false;
    std::visit(common::Overloaded{
                   [this](const Ask& question) { ask(question); },
                   // The browser's word that a pair signed in is not enough: the pair waits for
                   // the program's own look at the back office.
                   [this](const SaveAccount& save) { desk_.offer_account(save.account); },
                   // The jar never tells back what it is given, so this cannot loop: a cookie the
                   // program handed to the browser comes back unchanged and leaves the jar as it was.
                   [this](const CookieAdded& added) { deps_.network.set_cookie(added.cookie); },
                   // When a response of the program's own replaced a cookie, the browser drops its
                   // old value after the jar already holds the new one: only that old value may go.
                   [this](const CookieRemoved& removed) { deps_.network.remove_cookie_if_held(removed.cookie); },
                   [this](const Closed& closed) {
                       closed_ = true;
                       // A closed window has nothing more to say, and no pair of it is saved.
                       channel_->close();
                       desk_.offer_account({});
                       block_.reset();
                       if (picks_.picked)
                           *picks_.picked = closed.picked;
                       if (picks_.wait)
                           picks_.wait->quit();
                       if (process_)
                           QTimer::singleShot(kLingerMs, process_, [process = process_] { process->kill(); });
                   },
               },
               *message);
    return true;
}

void BrowserProcess::ask(const Ask& question) {
    std::vector<std::uint32_t>& serials = waiting_[question.question];
    serials.push_back(question.serial);
    if (serials.size() > 1)
        return;
    questions_.push_back(question.question);
    // Not inside the socket's signal: the answer waits for the site with the event loop running.
    if (!answering_)
        QTimer::singleShot(0, this, &BrowserProcess::answer_questions);
}

void BrowserProcess::answer_questions() {
    if (answering_)
        return;
    answering_ = true;
    QPointer<BrowserProcess> alive(this);
    while (!questions_.empty()) {
        const Question question = questions_.front();
        questions_.pop_front();
        const unsigned long long asked_by = generation_;
        Answer answer;
        switch (question) {
        case Question::FirstPage:
            answer.page = desk_.first_page();
            break;
        case Question::AgentId:
            answer.yes = desk_.read_agent_id();
            break;
        case Question::SignedIn:
            answer.yes = desk_.signed_in();
            break;
        }
        if (!alive)
            return;
        // The browser that asked has gone meanwhile; the questions left are a later one's.
        if (asked_by != generation_)
            continue;
        for (const std::uint32_t serial : std::exchange(waiting_[question], {})) {
            answer.serial = serial;
            if (channel_)
                channel_->send(encode(answer));
        }
    }
    answering_ = false;
}

void BrowserProcess::raise() {
    if (channel_)
        channel_->send(encode(Raise{}));
}

void BrowserProcess::channel_ended(Channel::End why) {
    if (why == Channel::End::NotAMessage)
        return fail("内置浏览器发来无法识别的消息，已将其结束，登录窗口已关闭");
    if (why == Channel::End::Oversized)
        return fail("内置浏览器发来的消息过大，已将其结束，登录窗口已关闭");
    // The browser is going; its end is told by the process. One that keeps running without its
    // socket is ended.
    if (process_)
        QTimer::singleShot(kLingerMs, process_, [process = process_] { process->kill(); });
}

void BrowserProcess::fail(const std::string& line) {
    tell(line);
    desk_.offer_account({});
    if (process_)
        process_->kill();
    block_.reset();
    if (picks_.wait)
        picks_.wait->quit();
}

void BrowserProcess::tell(const std::string& line) {
    if (told_)
        return;
    told_ = true;
    if (log)
        log(line);
}

void BrowserProcess::process_finished(int exit_code, bool crashed) {
    // Its last messages, the window's closing among them, may still wait in the socket.
    if (channel_)
        channel_->take_waiting();
    if (!closed_)
        tell(why_it_ended(exit_code, crashed));
    ++generation_;
    deps_.network.set_cookie_listener({});
    if (channel_) {
        channel_->close();
        // Not at once: the channel may be in the middle of handing over a message.
        channel_.release()->deleteLater();
    }
    block_.reset();
    waiting_.clear();
    questions_.clear();
    desk_.offer_account({});
    closed_ = false;
    told_ = false;
    process_->deleteLater();
    process_ = nullptr;
    if (picks_.wait)
        picks_.wait->quit();
}

} // namespace sitelogin::program
