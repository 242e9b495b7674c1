#pragma once
// The site login window, seen from the program: it runs in a browser process of its own, started
// when "登录网站" or "选择房源" opens it and ended when it closes. Qt WebEngine, which weighs more
// than the rest of the program together and cannot be unloaded from a process, is never loaded
// into the program; and a crash of the browser costs only the window.
//
// The program keeps the one cookie jar and makes every request to the site: the browser asks
// for them over the socket (sitelogin/protocol/messages.h), and each side's cookie changes
// reach the other as they happen. One browser process at a time; while it is open, the window
// that opened it takes no input, and a click there brings the login window to the front.

#include "sitelogin/program/program_desk.h"
#include "sitelogin/protocol/channel.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QEventLoop;
class QProcess;
class QWidget;
namespace http {
class Network;
class RequestRunner;
} // namespace http
namespace site {
struct SiteHosts;
class SiteSession;
} // namespace site
namespace store { class SettingsFile; }

namespace sitelogin::program {

class InputBlock;

// The browser's executable: beside the program's own (the build tree, a portable copy), else in
// the private library folder of an installed program (lib/qicheng beside its bin folder). A
// folder named when the program was built is no place to look: on an agent's machine anybody
// may own it.
QString browser_executable();

// What the browser process works with; all of it outlives it.
struct BrowserDeps {
    http::RequestRunner& runner;
    const site::SiteHosts& hosts;
    site::SiteSession& session;
    // pz.ini, where the site account is kept.
    const store::SettingsFile& settings;
    // The jar the browser's cookies are kept in step with.
    http::Network& network;
    // The browser profile's folder.
    std::filesystem::path storage;
    QString executable = browser_executable();
};

class BrowserProcess final : public QObject {
public:
    explicit BrowserProcess(BrowserDeps deps);
    // A browser still open is told to go (its socket closes) and ended.
    ~BrowserProcess() override;
    BrowserProcess(const BrowserProcess&) = delete;
    BrowserProcess& operator=(const BrowserProcess&) = delete;

    // The main window's "登录网站": the login window on the portal home over `opener`; returns at
    // once. When a browser is open already, it is brought to the front.
    void open_site_login(QWidget* opener);
    // The plan editor's "选择房源": the login window on `start_address` over `opener`; returns,
    // with the event loop running meanwhile, when it has closed: the IDs picked in it, each
    // followed by "," (empty after "取消", or when the browser ended or could not start).
    std::string pick_listings(QWidget* opener, const std::string& start_address);

    bool running() const { return process_ != nullptr; }
    // The browser process's ID while it runs, else 0.
    qint64 process_id() const;

    // Told one line when a browser ended without closing its window (killed, crashed, or it
    // sent what is not a message); the program writes it into its log.
    std::function<void(const std::string& line)> log;

private:
    bool start(QWidget* opener, const std::string& start_address);
    // False when `body` is not a message for the program: the channel then ends.
    bool take(const std::string& body);
    void ask(const protocol::Ask& question);
    void answer_questions();
    void raise();
    void channel_ended(protocol::Channel::End why);
    void process_finished(int exit_code, bool crashed);
    // Ends a browser that broke the protocol.
    void fail(const std::string& line);
    // Logs `line` unless this browser's end has been told already.
    void tell(const std::string& line);

    const BrowserDeps deps_;
    ProgramDesk desk_;
    QProcess* process_ = nullptr;
    std::unique_ptr<protocol::Channel> channel_;
    std::unique_ptr<InputBlock> block_;
    // Counts the browsers started and ended, so that what is late for one is dropped.
    unsigned long long generation_ = 0;
    // The window said it closed.
    bool closed_ = false;
    // This browser's end has been logged.
    bool told_ = false;
    // The questions not answered yet: for each kind, the serials that wait for its answer, and
    // the kinds in the order they were first asked. One is answered at a time, and a question
    // of a kind that waits or is being answered joins it: however often the browser asks, the
    // back office gets one request of each kind at a time.
    std::map<protocol::Question, std::vector<std::uint32_t>> waiting_;
    std::deque<protocol::Question> questions_;
    bool answering_ = false;
    // Where pick_listings waits, and where the picks go.
    struct Picks {
        QEventLoop* wait = nullptr;
        std::string* picked = nullptr;
    } picks_;
};

} // namespace sitelogin::program
