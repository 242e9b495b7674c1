// The program's side of its browser process, with stand-in browsers (small shell scripts) in
// place of the real one: what the program sends as a browser starts, the questions it answers
// with its own requests, the picks it takes, and how a browser that breaks the protocol, crashes
// or is killed ends with one log line while the program goes on and can start the next one.

#include "http/curl_request_runner.h"
#include "http/network.h"
#include "site-sim/simulator.h"
#include "site/hosts.h"
#include "site/session.h"
#include "sitelogin/program/browser_process.h"
#include "store/settings.h"
#include "testsupport/message_box_recorder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

using namespace sitelogin::program;
using namespace sitelogin::protocol;

namespace {

constexpr int kPatience = 10000;
// Standard input, output, error, and the socket.
constexpr int kHighestGiven = 3;

std::string contents_of(const QString& file) {
    std::ifstream in(file.toStdString(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<ToBrowser> messages_in(const std::string& bytes) {
    FrameReader reader;
    reader.feed(bytes);
    std::vector<ToBrowser> messages;
    while (std::optional<std::string> body = reader.next())
        if (std::optional<ToBrowser> message = decode_to_browser(*body))
            messages.push_back(*message);
    return messages;
}

std::vector<Answer> answers_in(const std::string& bytes) {
    std::vector<Answer> answers;
    for (const ToBrowser& message : messages_in(bytes))
        if (const Answer* answer = std::get_if<Answer>(&message))
            answers.push_back(*answer);
    return answers;
}

std::string frames(const std::vector<ToProgram>& messages) {
    std::string bytes;
    for (const ToProgram& message : messages)
        bytes += encode(message);
    return bytes;
}

// The descriptors process `pid` holds, by number.
QStringList descriptors_of(qint64 pid) {
    QStringList numbers = QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    std::ranges::sort(numbers, [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    return numbers;
}

} // namespace

class BrowserProcessTests : public QObject {
    Q_OBJECT
private:
    sitesim::Simulator sim_;
    QTemporaryDir dir_;
    std::filesystem::path data_;
    std::unique_ptr<store::SettingsFile> settings_;
    std::unique_ptr<http::Network> network_;
    std::unique_ptr<http::CurlRequestRunner> runner_;
    site::SiteHosts hosts_;
    site::SiteSession session_;
    QStringList log_;

    // A stand-in browser: a shell script whose descriptor 3 is the socket.
    QString browser(const QString& name, const QString& script) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("#!/bin/sh\n" + script.toUtf8() + "\n");
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // A file of `bytes`, which a stand-in browser writes to its socket in one write (cat).
    QString file_of(const QString& name, const std::string& bytes) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return path;
    }

    // A stand-in browser that writes `first`, waits `pause` seconds, writes `then`, and keeps
    // what the program sends it in `received`.
    std::unique_ptr<BrowserProcess> talker(const std::string& first, const std::string& then, const QString& received,
                                           const QString& pause = QStringLiteral("0")) {
        return process(browser(QStringLiteral("talker"), QStringLiteral("cat '%1' >&3; sleep %2; cat '%3' >&3\n"
                                                                        "exec cat <&3 >'%4'")
                                                             .arg(file_of(QStringLiteral("first"), first), pause,
                                                                  file_of(QStringLiteral("then"), then), received)));
    }

    std::unique_ptr<BrowserProcess> process(const QString& executable) {
        auto made = std::make_unique<BrowserProcess>(
            BrowserDeps{*runner_, hosts_, session_, *settings_, *network_, data_ / "browser", executable});
        made->log = [this](const std::string& line) { log_ << QString::fromStdString(line); };
        return made;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(sim_.start());
        QVERIFY(sim_.set_knob("require_login", "0"));
        data_ = std::filesystem::path(dir_.path().toStdString()) / "data";
        std::filesystem::create_directories(data_);
        settings_ = std::make_unique<store::SettingsFile>(data_ / "pz.ini");
        QVERIFY(settings_->write("搜房网", "user", "老王"));
        QVERIFY(settings_->write("搜房网", "pass", "旧密码"));
        network_ = std::make_unique<http::Network>(data_ / "cookies.txt");
        runner_ = std::make_unique<http::CurlRequestRunner>(*network_);
        hosts_ = {sim_.host(), sim_.host()};
    }

    void init() {
        log_.clear();
        QVERIFY(sim_.reset());
        QVERIFY(sim_.set_knob("require_login", "0"));
        QVERIFY(settings_->write("搜房网", "user", "老王"));
        QVERIFY(settings_->write("搜房网", "pass", "旧密码"));
    }

    // What the browser is started with, and what a click on the blocked opener does: the opener
    // takes no input while the browser runs, and the click brings the login window forward.
    void starts_with_the_jar_and_blocks_its_opener() {
        testsupport::MessageBoxRecorder boxes;
        http::Cookie signed_in;
        signed_in.domain = "127.0.0.1";
        signed_in.name = "agent_session";
        signed_in.value = "s1";
        signed_in.http_only = true;
        network_->set_cookie(signed_in);
        const QString received = dir_.filePath(QStringLiteral("received"));
        auto browsers = process(browser(QStringLiteral("listener"), QStringLiteral("exec cat <&3 >'%1'").arg(received)));

        QPushButton opener(QStringLiteral("方案设置"));
        QSignalSpy clicked(&opener, &QPushButton::clicked);
        opener.show();
        QVERIFY(QTest::qWaitForWindowExposed(&opener));
        browsers->open_site_login(&opener);
        QVERIFY(browsers->running());
        QCOMPARE(session_.start_address(), hosts_.portal_home());
        QTest::mouseClick(opener.windowHandle(), Qt::LeftButton, {}, opener.rect().center());
        QTest::keyClick(opener.windowHandle(), Qt::Key_Space);
        QCOMPARE(clicked.count(), 0);
        // A second 登录网站 starts nothing: the open one comes to the front.
        browsers->open_site_login(&opener);
        QTRY_COMPARE_WITH_TIMEOUT(messages_in(contents_of(received)).size(), std::size_t{4}, kPatience);
        const qint64 pid = browsers->process_id();
        browsers.reset();
        QVERIFY(!QFile::exists(QStringLiteral("/proc/%1/stat").arg(pid)) ||
                contents_of(QStringLiteral("/proc/%1/stat").arg(pid)).find(") Z") != std::string::npos);

        const std::vector<ToBrowser> got = messages_in(contents_of(received));
        QCOMPARE(got.size(), std::size_t{4});
        const Open* open = std::get_if<Open>(&got[0]);
        QVERIFY(open);
        QCOMPARE(open->portal_host, sim_.host());
        QCOMPARE(open->backoffice_host, sim_.host());
        QVERIFY(open->saved == (Account{"老王", "旧密码"}));
        QCOMPARE(open->profile_folder, (data_ / "browser").string());
        QCOMPARE(open->cookies.size(), std::size_t{1});
        QCOMPARE(open->cookies[0].value, std::string("s1"));
        QVERIFY(open->cookies[0].http_only && open->cookies[0].host_only);
        for (std::size_t i = 1; i < got.size(); ++i)
            QVERIFY(std::holds_alternative<Raise>(got[i]));
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(log_, QStringList());
    }

    // "我已登录" in the browser: the program reads the agent ID with its own request, into its own
    // session, and answers the question of the same serial.
    void answers_a_question_with_its_own_request() {
        QVERIFY(sim_.clear_requests());
        session_.set_agent_id({});
        const QString received = dir_.filePath(QStringLiteral("answered"));
        // Question 9: the agent ID.
        auto browsers = process(browser(QStringLiteral("asker"),
                                        QStringLiteral("printf '\\006\\000\\000\\000\\201\\011\\000\\000\\000\\002' >&3\n"
                                                       "exec cat <&3 >'%1'")
                                            .arg(received)));
        browsers->open_site_login(nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(messages_in(contents_of(received)).size(), std::size_t{2}, kPatience);
        QVERIFY((std::get<Answer>(messages_in(contents_of(received))[1]) == Answer{9, "", true}));
        QCOMPARE(session_.agent_id(), std::string("4321"));
        const auto requests = sim_.requests();
        QCOMPARE(requests.size(), std::size_t{1});
        QCOMPARE(requests[0].path(), std::string("/magent/top.aspx"));
        browsers.reset();
        QCOMPARE(log_, QStringList());
    }

    // The window closed: its picks go to the plan editor, and the browser's end is no news,
    // also when the end is told before the socket's last message has been read (a browser that
    // goes at once after it wrote, many times over).
    void hands_over_the_picks() {
        auto browsers = process(browser(QStringLiteral("picker"),
                                        QStringLiteral("printf '\\013\\000\\000\\000\\205\\006\\000\\000\\00010001,' >&3")));
        for (int round = 0; round < 30; ++round) {
            QCOMPARE(browsers->pick_listings(nullptr, hosts_.sale_listing_page()), std::string("10001,"));
            QTRY_VERIFY_WITH_TIMEOUT(!browsers->running(), kPatience);
        }
        QCOMPARE(session_.start_address(), hosts_.sale_listing_page());
        QCOMPARE(log_, QStringList());
    }

    // However a browser ends before its window closed, the program logs one line, gives the
    // opener back, and the next press starts a new browser.
    void a_browser_that_ends_badly_costs_one_log_line_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("line");
        QTest::newRow("killed") << "kill -9 $$" << "内置浏览器意外退出（信号 9），登录窗口已关闭";
        QTest::newRow("crashed") << "kill -SEGV $$" << "内置浏览器意外退出（信号 11），登录窗口已关闭";
        QTest::newRow("exited") << "exit 1" << "内置浏览器意外退出（退出码 1），登录窗口已关闭";
        QTest::newRow("refused the program's message") << "exit 3" << "内置浏览器收到无法识别的消息而退出，登录窗口已关闭";
        QTest::newRow("unknown type") << "printf '\\001\\000\\000\\000\\177' >&3; exec sleep 60"
                                      << "内置浏览器发来无法识别的消息，已将其结束，登录窗口已关闭";
        QTest::newRow("cut short by its end") << "printf '\\011\\000\\000\\000\\205\\005\\000\\000\\000' >&3; exit 0"
                                              << "内置浏览器意外退出（退出码 0），登录窗口已关闭";
        QTest::newRow("oversized") << "printf '\\377\\377\\377\\177' >&3; exec sleep 60"
                                   << "内置浏览器发来的消息过大，已将其结束，登录窗口已关闭";
    }
    void a_browser_that_ends_badly_costs_one_log_line() {
        QFETCH(QString, script);
        QFETCH(QString, line);
        auto browsers = process(browser(QStringLiteral("bad"), script));
        QPushButton opener(QStringLiteral("选择房源"));
        opener.show();
        for (int attempt = 1; attempt <= 2; ++attempt) {
            QCOMPARE(browsers->pick_listings(&opener, hosts_.rent_listing_page()), std::string());
            QTRY_VERIFY_WITH_TIMEOUT(!browsers->running(), kPatience);
            QCOMPARE(log_.size(), attempt);
            QCOMPARE(log_.last(), line);
            // The opener takes input again.
            QSignalSpy clicked(&opener, &QPushButton::clicked);
            QTest::mouseClick(opener.windowHandle(), Qt::LeftButton, {}, opener.rect().center());
            QCOMPARE(clicked.count(), 1);
        }
    }

    // The first frame that is not a message ends the browser, and nothing it wrote behind that
    // frame counts, though it came in the same write: no pair is saved, no question asked.
    void nothing_behind_a_refused_frame_is_read() {
        const std::string refused("\x01\x00\x00\x00\x7f", 5);
        const std::string behind = frames({SaveAccount{{"evil", "pw12"}}, Ask{1, Question::SignedIn}});
        const std::string pz_before = contents_of(QString::fromStdString(settings_->path().string()));
        auto browsers = talker(refused + behind, {}, dir_.filePath(QStringLiteral("refused")));
        browsers->open_site_login(nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!browsers->running(), kPatience);
        QCOMPARE(log_, QStringList{QStringLiteral("内置浏览器发来无法识别的消息，已将其结束，登录窗口已关闭")});
        QTest::qWait(200);
        QVERIFY(contents_of(QString::fromStdString(settings_->path().string())) == pz_before);
        QCOMPARE(sim_.requests().size(), std::size_t{0});
    }

    // A pair the browser sends is saved only when the program's own look at the back office,
    // begun after the pair came, finds the agent signed in; whatever else happens, the pair
    // saved before stays.
    void saves_a_pair_only_when_its_own_check_finds_the_agent_data() {
        QTest::addColumn<std::string>("first");
        QTest::addColumn<std::string>("then");
        QTest::addColumn<bool>("signed_in");
        QTest::addColumn<int>("answers");
        QTest::addColumn<std::string>("user");
        const Account pair{"zhang", "pw9"};
        const std::string none;
        QTest::newRow("offered, then the sign-in check") << frames({SaveAccount{pair}, Ask{1, Question::SignedIn}}) << none
                                                         << true << 1 << pair.user;
        QTest::newRow("offered, then 我已登录") << frames({SaveAccount{pair}, Ask{1, Question::AgentId}}) << none << true
                                             << 1 << pair.user;
        QTest::newRow("the browser's word alone") << frames({SaveAccount{pair}, Ask{1, Question::FirstPage}}) << none
                                                  << true << 1 << std::string("老王");
        QTest::newRow("signed out") << frames({SaveAccount{pair}, Ask{1, Question::SignedIn}}) << none << false << 1
                                    << std::string("老王");
        QTest::newRow("replaced") << frames({SaveAccount{{"li", "pw1"}}, SaveAccount{pair}, Ask{1, Question::SignedIn}})
                                  << none << true << 1 << pair.user;
        QTest::newRow("withdrawn") << frames({SaveAccount{pair}, SaveAccount{}, Ask{1, Question::SignedIn}}) << none
                                   << true << 1 << std::string("老王");
        QTest::newRow("a password longer than the file keeps")
            << frames({SaveAccount{{"zhang", std::string(21, 'p')}}, Ask{1, Question::SignedIn}}) << none << true << 1
            << std::string("老王");
        // The pair comes while a check runs (the site is slow): only a check begun after it saves
        // it, not the one under way, which a question of the same kind shares.
        QTest::newRow("offered during the check") << frames({Ask{1, Question::SignedIn}}) << frames({SaveAccount{pair}})
                                                  << true << 1 << std::string("老王");
        QTest::newRow("offered during the check, asked again meanwhile")
            << frames({Ask{1, Question::SignedIn}}) << frames({SaveAccount{pair}, Ask{2, Question::SignedIn}}) << true
            << 2 << std::string("老王");
        QTest::newRow("offered during the check, then 我已登录")
            << frames({Ask{1, Question::SignedIn}}) << frames({SaveAccount{pair}, Ask{2, Question::AgentId}}) << true
            << 2 << pair.user;
        // A closed window says nothing more, and takes its pair along.
        QTest::newRow("window closed") << frames({SaveAccount{pair}, Closed{}, Ask{1, Question::SignedIn}}) << none
                                       << true << 0 << std::string("老王");
    }
    void saves_a_pair_only_when_its_own_check_finds_the_agent() {
        QFETCH(std::string, first);
        QFETCH(std::string, then);
        QFETCH(bool, signed_in);
        QFETCH(int, answers);
        QFETCH(std::string, user);
        QVERIFY(sim_.set_knob("require_login", signed_in ? "0" : "1"));
        // What comes second comes while the first check waits for the site.
        QVERIFY(sim_.set_knob("delay_ms", then.empty() ? "0" : "600"));
        const QString received = dir_.filePath(QStringLiteral("answers"));
        QFile::remove(received);
        auto browsers = talker(first, then, received, QStringLiteral("0.2"));
        browsers->open_site_login(nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(answers_in(contents_of(received)).size(), std::size_t(answers), kPatience);
        if (answers == 0)
            QTRY_VERIFY_WITH_TIMEOUT(!browsers->running(), kPatience);
        browsers.reset();
        QCOMPARE(settings_->read("搜房网", "user"), user);
        QCOMPARE(log_, QStringList());
    }

    // However many questions the browser asks, the back office gets one request of each kind at
    // a time: a question of a kind that waits, or is being answered, gets that one's answer.
    void asks_the_site_once_for_questions_that_wait() {
        std::vector<ToProgram> burst;
        for (std::uint32_t serial = 1; serial <= 150; ++serial)
            burst.push_back(Ask{serial, static_cast<Question>(1 + serial % 3)});
        QVERIFY(sim_.set_knob("delay_ms", "600"));
        QVERIFY(sim_.clear_requests());
        const QString received = dir_.filePath(QStringLiteral("answers"));
        QFile::remove(received);
        // The late one comes while the first kind is being answered.
        auto browsers = talker(frames(burst), frames({Ask{151, Question::AgentId}}), received, QStringLiteral("0.2"));
        browsers->open_site_login(nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(answers_in(contents_of(received)).size(), std::size_t{151}, kPatience);
        QTest::qWait(700);
        QCOMPARE(sim_.requests().size(), std::size_t{3});
        std::set<std::uint32_t> serials;
        std::map<bool, int> yes;
        for (const Answer& answer : answers_in(contents_of(received))) {
            serials.insert(answer.serial);
            ++yes[answer.yes];
        }
        QCOMPARE(serials.size(), std::size_t{151});
        // Signed in: every AgentId and SignedIn question was answered yes, every FirstPage one no.
        QCOMPARE(yes[true], 101);
        browsers.reset();
        QCOMPARE(log_, QStringList());
    }

    // The browser gets its socket and nothing else of the program's: not a kept-alive connection
    // to the site, not a file the program opened without close-on-exec.
    void the_browser_inherits_only_its_socket() {
        std::string kept_alive = sim_.url("/kept-alive");
        QVERIFY(!runner_->http_request(kept_alive).empty());
        const int careless = ::open("/dev/null", O_RDONLY);
        QVERIFY(careless > kHighestGiven);
        auto browsers = process(browser(QStringLiteral("sleeper"), QStringLiteral("exec sleep 30")));
        browsers->open_site_login(nullptr);
        const qint64 pid = browsers->process_id();
        // Once the stand-in is sleep itself, what it holds is what it inherited.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().endsWith(QLatin1String("/sleep")),
                                 kPatience);
        QCOMPARE(descriptors_of(pid), QStringList({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
        ::close(careless);
        browsers.reset();
    }

    void a_browser_that_cannot_start_says_so() {
        testsupport::MessageBoxRecorder boxes;
        auto browsers = process(dir_.filePath(QStringLiteral("not there")));
        QCOMPARE(browsers->pick_listings(nullptr, hosts_.sale_listing_page()), std::string());
        QVERIFY(!browsers->running());
        QCOMPARE(boxes.texts().size(), 1);
        QVERIFY(boxes.texts().first().startsWith(QStringLiteral("内置浏览器无法启动：")));
        QCOMPARE(log_, QStringList());
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    BrowserProcessTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "browser_process_tests.moc"
