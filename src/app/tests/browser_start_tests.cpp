// The site login window as the agent meets it, through the real windows on an X server with a
// window manager of the test's own (Xvfb, openbox), against the site simulator: the wired
// program in this process, the browser in a process of its own (the real qicheng-browser, which
// the program finds beside its executable: a link there stands for the copy an installed
// program has), driven from outside with xdotool. This executable links no Qt WebEngine, as the
// program does not, and checks that none is loaded into it.

#include "app/program.h"
#include "app/start_up.h"
#include "common/clock.h"
#include "site-sim/simulator.h"
#include "site/hosts.h"
#include "store/plan_store.h"
#include "store/settings.h"
#include "testsupport/clocks.h"
#include "testsupport/message_box_recorder.h"
#include "testsupport/process_tree.h"
#include "testsupport/x11_display.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QPlainTextEdit>
#include <QTimer>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// How long something may take on a busy machine; waits end as soon as it is there.
constexpr int kPatience = 30000;
const QString kLoginTitle = QStringLiteral("^登录提取$");
const common::LocalTime kAt0804{2024, 3, 5, 8, 4, 30, 0};

QString g_display;

// The buttons of the login window, inside its client area: the bar is centred over the browser,
// 22 to 24 pixels from the left edge under openbox's frame, and each button is 80 pixels wide.
struct Spot {
    int x, y;
};
constexpr Spot kSignedIn{24 + 46, 20}, kPick{24 + 169, 20}, kSavePicks{24 + 293, 20}, kCancel{24 + 700, 20};
// The page's heading, above every box of the login page and of the listing pages: a click there,
// then Tab, reaches the first box.
constexpr Spot kPageHeading{60, 48 + 30};

std::optional<QString> xdotool(const QStringList& arguments) { return testsupport::run_xdotool(g_display, arguments); }

QString find_window(const QString& title) {
    const auto found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title});
    return found ? found->split(QLatin1Char('\n')).first() : QString();
}

bool click(const QString& window, Spot at) {
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(at.x),
                    QString::number(at.y), QStringLiteral("click"), QStringLiteral("1")})
        .has_value();
}

bool keys(const QStringList& names) {
    return xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100")} + names).has_value();
}

bool type(const QString& text) {
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("100"), text}).has_value();
}

// The window `window` (a decimal ID) belongs to, from its WM_TRANSIENT_FOR; 0 when none.
unsigned long transient_for(const QString& window) {
    QProcess xprop;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), g_display);
    xprop.setProcessEnvironment(environment);
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_TRANSIENT_FOR")});
    xprop.waitForFinished(10000);
    const QString out = QString::fromLatin1(xprop.readAllStandardOutput());
    const qsizetype at = out.indexOf(QLatin1String("# "));
    return at < 0 ? 0 : out.mid(at + 2).trimmed().toULong(nullptr, 16);
}

QString active_window() { return xdotool({QStringLiteral("getactivewindow")}).value_or(QString()); }

// What the screen shows, for a failure's message: every visible window with a name, the window
// it belongs to, and which one is active.
std::string seen_windows() {
    QStringList seen;
    const QString found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                   QStringLiteral(".")})
                              .value_or(QString());
    for (const QString& window : found.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        seen << QStringLiteral("%1 \"%2\" belongs to %3")
                    .arg(window, xdotool({QStringLiteral("getwindowname"), window}).value_or(QString()))
                    .arg(transient_for(window));
    return QStringLiteral("windows seen: [%1], active: %2")
        .arg(seen.join(QStringLiteral("; ")), active_window())
        .toStdString();
}

bool alive(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    return !text.empty() && text.find(") Z") == std::string::npos;
}

bool this_process_maps(const char* library) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(library) != std::string::npos)
            return true;
    return false;
}

std::string contents_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Whether the browser has shown a page whose path and query begin with `target`: it asks for the
// site's icon once a page has loaded, and its first page brings the first such request. The
// program's own requests say they are an old Internet Explorer.
bool browser_loaded(sitesim::Simulator& sim, const std::string& target) {
    bool asked = false;
    for (const sitesim::RecordedRequest& request : sim.requests()) {
        if (request.header("User-Agent").find("QtWebEngine") == std::string::npos)
            continue;
        if (request.target == "/favicon.ico") {
            if (asked)
                return true;
        } else if (request.target.starts_with(target)) {
            asked = true;
        }
    }
    return false;
}

// Counts presses of the mouse that reach the windows of this process, before any filter of the
// program's can take them.
class PressCounter final : public QObject {
public:
    PressCounter() { qApp->installEventFilter(this); }
    ~PressCounter() override { qApp->removeEventFilter(this); }
    PressCounter(const PressCounter&) = delete;
    PressCounter& operator=(const PressCounter&) = delete;
    int presses() const { return presses_; }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress && receiver->isWindowType())
            ++presses_;
        return false;
    }

private:
    int presses_ = 0;
};

int browser_lines(const std::string& log) {
    int lines = 0;
    for (std::size_t at = log.find("内置浏览器"); at != std::string::npos; at = log.find("内置浏览器", at + 1))
        ++lines;
    return lines;
}

// A data folder whose site hosts are the simulator's; signed in through the jar when asked.
struct DataFolder {
    QTemporaryDir home;
    fs::path data = fs::path(home.path().toStdString()) / "data";

    bool make(sitesim::Simulator& sim, bool signed_in) {
        fs::create_directories(data / "browser");
        const store::SettingsFile settings(data / "pz.ini");
        if (!site::write_site_hosts(settings, {sim.host(), sim.host()}) || !settings.write("搜房网", "user", "老王") ||
            !settings.write("搜房网", "pass", "旧密码"))
            return false;
        if (signed_in)
            std::ofstream(data / "cookies.txt") << sim.netscape_cookie_line(sim.sign_in()) << "\n";
        store::PlanStore plans;
        if (!plans.open(data / "data.db"))
            return false;
        common::Plan plan;
        plan.nick = "甲";
        plan.id = "10001";
        plan.times = "08:05";
        plan.sort = "1";
        plan.numall = "1";
        return plans.save_plan(plan);
    }
};

} // namespace

class BrowserStartTests : public QObject {
    Q_OBJECT
private:
    sitesim::Simulator sim_;

    // The program's main window shown and drawn; its X11 window ID.
    static QString show(app::Program& program) {
        program.window().show();
        if (!QTest::qWaitForWindowExposed(&program.window()))
            return {};
        return QString::number(program.window().winId());
    }

    // Waits for the login window on screen (mapped); its ID, or an empty text. It belongs to the
    // window `opener` from the moment it shows, and keeps its ID, so the first sight is checked.
    static QString login_window(const QString& opener) {
        QString window;
        if (!QTest::qWaitFor([&] { return !(window = find_window(kLoginTitle)).isEmpty(); }, kPatience)) {
            qWarning("no login window: %s", seen_windows().c_str());
            return {};
        }
        if (transient_for(window) != opener.toULong()) {
            qWarning("the login window %s does not belong to %s at first sight: %s", qPrintable(window),
                     qPrintable(opener), seen_windows().c_str());
            return {};
        }
        return window;
    }

    // The login window `window` is still the window on screen, in front and active: not made anew.
    static bool still_in_front(const QString& window) {
        if (QTest::qWaitFor([&] { return active_window() == window; }, kPatience) &&
            find_window(kLoginTitle) == window)
            return true;
        qWarning("the login window %s is not the active login window: %s", qPrintable(window), seen_windows().c_str());
        return false;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(sim_.start()); }
    void init() { QVERIFY(sim_.reset()); }

    // After a restart the jar holds the sign-in: the browser starts with it, in a process of its
    // own, and goes from the portal home straight to the sale listings. Its window is in front of
    // the main window and belongs to it, which takes no input meanwhile; once the window closed,
    // nothing of the browser is left. Also the data folder's modes: a folder and files left open
    // to others by an older program, or by hand, are its owner's alone after the start, which
    // says so in the log once; what the program and its browser make is its owner's from the start.
    void the_login_window_starts_the_browser_signed_in_by_the_jar() {
        DataFolder folder;
        QVERIFY(folder.make(sim_, true));
        const fs::path& data = folder.data;
        std::ofstream(data / "browser" / "left by an older program") << "x";
        for (const auto& entry : fs::recursive_directory_iterator(data))
            ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
        ::chmod(data.c_str(), 0755);

        // As main() does before the program's parts exist.
        const std::string narrowed = app::secure_data_folder(data);
        testsupport::MessageBoxRecorder boxes;
        const common::SystemClock clock;
        app::Program program(data, {.clock = clock, .refresh_time_limit = 5});
        QVERIFY(program.ready());
        if (!narrowed.empty())
            program.log().append(narrowed);
        const QString log = QString::fromStdString(program.window().log_text());
        QCOMPARE(log.count(QStringLiteral("已改为仅本人可读写")), 1);
        for (const char* name : {"数据文件夹本身", "pz.ini", "cookies.txt", "data.db", "browser"})
            QVERIFY2(log.contains(QString::fromUtf8(name)), name);
        const QString main_window = show(program);
        QVERIFY(!main_window.isEmpty());

        program.window().findChild<QPushButton*>(QStringLiteral("按钮登录网站"))->click();
        QVERIFY(program.browser().running());
        const QString login = login_window(main_window);
        QVERIFY(!login.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(browser_loaded(sim_, "/magent/house/houselist.aspx?businesstype=cs"), kPatience);
        QVERIFY(still_in_front(login));
        QCOMPARE(transient_for(login), main_window.toULong());
        const std::vector<int> browser = testsupport::process_tree(static_cast<int>(program.browser().process_id()));
        QVERIFY2(browser.size() >= 2, "the browser's engine runs its own helper processes");

        // The main window takes no click: 方案设置 opens nothing, and the login window stays in
        // front. A second 登录网站 starts no second browser. The main window goes down the screen
        // first, so that the login window does not cover its button.
        {
            QVERIFY(xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), main_window, QStringLiteral("0"),
                             QStringLiteral("280")}));
            const PressCounter presses;
            QVERIFY(click(main_window, {141, 416}));
            QTRY_VERIFY_WITH_TIMEOUT(presses.presses() > 0, kPatience);
        }
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(still_in_front(login));
        program.window().findChild<QPushButton*>(QStringLiteral("按钮登录网站"))->click();
        QCOMPARE(program.browser().process_id(), qint64(browser.front()));
        QVERIFY(!this_process_maps("libQt6WebEngine"));

        QVERIFY(click(login, kCancel));
        QTRY_VERIFY2_WITH_TIMEOUT(!program.browser().running(), seen_windows().c_str(), kPatience);
        for (const int pid : browser)
            QTRY_VERIFY2_WITH_TIMEOUT(!alive(pid), std::to_string(pid).c_str(), kPatience);
        QVERIFY2(browser_lines(program.window().log_text()) == 0, program.window().log_text().c_str());
        QCOMPARE(boxes.texts(), QStringList());

        QStringList open_to_others;
        struct stat st {};
        if (::lstat(data.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
            open_to_others << QStringLiteral("data");
        for (const auto& entry : fs::recursive_directory_iterator(data))
            if (::lstat(entry.path().c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && (st.st_mode & 077) != 0)
                open_to_others << QString::fromStdString(entry.path().lexically_relative(data).string()) +
                                      QStringLiteral(" %1").arg(st.st_mode & 0777, 0, 8);
        QVERIFY2(open_to_others.isEmpty(), qPrintable(open_to_others.join(QStringLiteral(", "))));
        QVERIFY(fs::exists(data / "browser" / "cache"));
    }

    // The agent signs in with a new pair, typed, and presses 我已登录: the program saves the pair
    // that signed in, reads the agent ID with its own request, and the run's refreshes carry the
    // browser's session cookie and that ID.
    void signs_in_and_reads_the_agent_id() {
        DataFolder folder;
        QVERIFY(folder.make(sim_, false));
        QVERIFY(sim_.set_knob("user", "zhang"));
        QVERIFY(sim_.set_knob("password", "pw9"));
        testsupport::ManualClock clock(kAt0804);
        app::Program program(folder.data, {.clock = clock, .refresh_time_limit = 5});
        QVERIFY(program.ready());
        const QString main_window = show(program);
        QVERIFY(!main_window.isEmpty());
        program.window().findChild<QPushButton*>(QStringLiteral("按钮登录网站"))->click();
        const QString login = login_window(main_window);
        QVERIFY(!login.isEmpty());
        // Signed out: the portal's login page, with the saved pair filled in. The first box is
        // read through the clipboard: selected and copied in the browser, pasted here.
        QTRY_VERIFY_WITH_TIMEOUT(browser_loaded(sim_, "/"), kPatience);
        QVERIFY(still_in_front(login));
        const auto first_box = [&] {
            QApplication::clipboard()->clear();
            QSignalSpy copied(QApplication::clipboard(), &QClipboard::dataChanged);
            if (!click(login, kPageHeading) || !keys({QStringLiteral("Tab"), QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")}))
                return QString();
            // The browser takes the clipboard over; this process hears of it from the X server.
            (void)copied.wait(kPatience / 10);
            return QApplication::clipboard()->text();
        };
        QTRY_COMPARE_WITH_TIMEOUT(first_box(), QStringLiteral("老王"), kPatience);

        QVERIFY(click(login, kPageHeading));
        QVERIFY(keys({QStringLiteral("Tab"), QStringLiteral("ctrl+a")}));
        QVERIFY(type(QStringLiteral("zhang")));
        QVERIFY(keys({QStringLiteral("Tab"), QStringLiteral("ctrl+a")}));
        QVERIFY(type(QStringLiteral("pw9")));
        QVERIFY(keys({QStringLiteral("Return")}));
        const store::SettingsFile settings(folder.data / "pz.ini");
        QTRY_COMPARE_WITH_TIMEOUT(settings.read("搜房网", "user"), std::string("zhang"), kPatience);
        QCOMPARE(settings.read("搜房网", "pass"), std::string("pw9"));
        QTRY_VERIFY_WITH_TIMEOUT(contents_of(folder.data / "cookies.txt").find("agent_session") != std::string::npos,
                                 kPatience);

        QVERIFY(click(login, kSignedIn));
        QString box;
        QTRY_VERIFY_WITH_TIMEOUT(!(box = find_window(QStringLiteral("^信息：$"))).isEmpty(), kPatience);
        QTRY_COMPARE_WITH_TIMEOUT(active_window(), box, kPatience);
        QVERIFY(keys({QStringLiteral("Return")}));
        QTRY_VERIFY_WITH_TIMEOUT(!program.browser().running(), kPatience);
        QCOMPARE(program.session().agent_id(), std::string("4321"));
        QVERIFY2(browser_lines(program.window().log_text()) == 0, program.window().log_text().c_str());

        QVERIFY(sim_.clear_requests());
        program.window().findChild<QPushButton*>(QStringLiteral("按钮开始操作"))->click();
        clock.set({2024, 3, 5, 8, 5, 0, 0});
        QTRY_VERIFY_WITH_TIMEOUT(program.window().log_text().find("甲 10001  成功") != std::string::npos, kPatience);
        const auto refreshes = sim_.requests();
        QCOMPARE(refreshes.size(), std::size_t{1});
        QVERIFY(refreshes[0].target.find("agentid=4321&") != std::string::npos);
        QVERIFY(refreshes[0].header("Cookie").find("agent_session=") != std::string::npos);
        program.window().findChild<QPushButton*>(QStringLiteral("按钮停止"))->click();
    }

    // 选择房源 in the plan editor: the login window opens over the editor on the rent listings,
    // the editor waits for it while the program goes on, and the listings picked there go into
    // the editor's ID box.
    void picks_listings_from_the_plan_editor() {
        DataFolder folder;
        QVERIFY(folder.make(sim_, true));
        QVERIFY(sim_.set_knob("ticked", "20002,20004"));
        const common::SystemClock clock;
        app::Program program(folder.data, {.clock = clock, .refresh_time_limit = 5});
        QVERIFY(program.ready());
        QVERIFY(!show(program).isEmpty());

        // The editor is modal, and it waits for the login window: the agent's part runs from a
        // timer inside those waits, one step after the other.
        QString ids, editor_window, login;
        unsigned long login_over = 0;
        int step = 0, polls_after_the_browser = 0;
        QTimer agent;
        connect(&agent, &QTimer::timeout, &agent, [&] {
            QWidget* editor = QApplication::activeModalWidget();
            switch (step) {
            case 0:
                if (!editor || editor->windowTitle() != QStringLiteral("刷新方案设置"))
                    return;
                editor->findChild<QRadioButton*>(QStringLiteral("单选框出租"))->click();
                editor->findChild<QPlainTextEdit*>(QStringLiteral("编辑框编号"))->setPlainText(QStringLiteral("20001"));
                editor_window = QString::number(editor->winId());
                ++step;
                // Not from inside the timer: the click waits for the login window.
                QTimer::singleShot(0, editor, [editor] { editor->findChild<QPushButton*>(QStringLiteral("按钮1"))->click(); });
                return;
            case 1:
                // 保存提取 pressed while the page is being read waits for the reading.
                if ((login = find_window(kLoginTitle)).isEmpty() ||
                    !browser_loaded(sim_, "/magent/house/houselist.aspx?businesstype=cz"))
                    return;
                login_over = transient_for(login);
                ++step;
                click(login, kPick);
                click(login, kSavePicks);
                return;
            case 2:
                // The picks go into the box once the editor's wait for them has ended.
                if (program.browser().running() || !editor)
                    return;
                ids = editor->findChild<QPlainTextEdit*>(QStringLiteral("编辑框编号"))->toPlainText();
                if (ids == QStringLiteral("20001") && ++polls_after_the_browser < 30)
                    return;
                ++step;
                editor->close();
                return;
            }
        });
        agent.start(100);
        QTimer::singleShot(3 * kPatience, &agent, [&] {
            if (QWidget* editor = QApplication::activeModalWidget())
                editor->close();
        });
        program.window().findChild<QPushButton*>(QStringLiteral("按钮刷新设置"))->click();
        QVERIFY2(step == 3, (std::to_string(step) + " steps; " + seen_windows()).c_str());
        QCOMPARE(login_over, editor_window.toULong());
        QCOMPARE(ids, QStringLiteral("20001,20002,20004"));
        QVERIFY2(browser_lines(program.window().log_text()) == 0, program.window().log_text().c_str());
    }

    // The browser killed while its window is open: one line in the log, the main window takes
    // input again, the run goes on, the jar keeps the sign-in, and 登录网站 starts a new browser.
    void a_killed_browser_costs_only_the_window() {
        DataFolder folder;
        QVERIFY(folder.make(sim_, true));
        testsupport::ManualClock clock(kAt0804);
        app::Program program(folder.data, {.clock = clock, .refresh_time_limit = 5});
        QVERIFY(program.ready());
        program.session().set_agent_id("4321");
        const QString main_window = show(program);
        QVERIFY(!main_window.isEmpty());
        auto* open = program.window().findChild<QPushButton*>(QStringLiteral("按钮登录网站"));
        program.window().findChild<QPushButton*>(QStringLiteral("按钮开始操作"))->click();
        QVERIFY(program.run().running());

        open->click();
        QVERIFY(!login_window(main_window).isEmpty());
        const qint64 first = program.browser().process_id();
        const std::vector<int> browser = testsupport::process_tree(static_cast<int>(first));
        QCOMPARE(::kill(static_cast<pid_t>(first), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!program.browser().running(), kPatience);
        const std::string log = program.window().log_text();
        QVERIFY2(browser_lines(log) == 1, log.c_str());
        QVERIFY(log.find("内置浏览器意外退出（信号 9），登录窗口已关闭") != std::string::npos);
        for (const int pid : browser)
            QTRY_VERIFY2_WITH_TIMEOUT(!alive(pid), std::to_string(pid).c_str(), kPatience);
        QVERIFY(contents_of(folder.data / "cookies.txt").find("agent_session") != std::string::npos);

        QVERIFY(sim_.clear_requests());
        clock.set({2024, 3, 5, 8, 5, 0, 0});
        QTRY_VERIFY_WITH_TIMEOUT(program.window().log_text().find("甲 10001  成功") != std::string::npos, kPatience);
        QVERIFY(program.run().running());

        open->click();
        const QString again = login_window(main_window);
        QVERIFY(!again.isEmpty());
        QVERIFY(program.browser().process_id() != first);
        QVERIFY(still_in_front(again));
        QVERIFY(click(again, kCancel));
        QTRY_VERIFY2_WITH_TIMEOUT(!program.browser().running(), seen_windows().c_str(), kPatience);
        QVERIFY2(browser_lines(program.window().log_text()) == 1, program.window().log_text().c_str());
        program.window().findChild<QPushButton*>(QStringLiteral("按钮停止"))->click();
    }
};

int main(int argc, char** argv) {
    testsupport::OwnX11Display display(true);
    if (!display.ok()) {
        qCritical("no X server with a window manager (Xvfb and openbox are needed)");
        return 1;
    }
    display.enter();
    g_display = display.name();
    QApplication app(argc, argv);
    BrowserStartTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "browser_start_tests.moc"
