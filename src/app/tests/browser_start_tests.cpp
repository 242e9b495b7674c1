// The browser starts on first use: the wired program runs without it until the site login window
// first opens, then loads the browser's module, hands it the jar and shows the site signed in.
// (This executable does not link Qt WebEngine, as the program does not.)

#include "app/program.h"
#include "app/start_up.h"
#include "common/clock.h"
#include "site-sim/simulator.h"
#include "site/hosts.h"
#include "store/plan_store.h"
#include "store/settings.h"
#include "testsupport/message_box_recorder.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <fstream>
#include <sys/stat.h>

class BrowserStartTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Also the data folder's modes: a folder and files left open to others by an older
    // program, or by hand, are its owner's alone after the start, which says so in the log
    // once; and what the program and its browser make is its owner's alone from the start.
    void the_login_window_starts_the_browser_signed_in_by_the_jar() {
        sitesim::Simulator sim;
        QVERIFY(sim.start());
        QTemporaryDir home;
        const std::filesystem::path data = std::filesystem::path(home.path().toStdString()) / "data";
        std::filesystem::create_directories(data / "browser");
        const store::SettingsFile settings(data / "pz.ini");
        QVERIFY(site::write_site_hosts(settings, {sim.host(), sim.host()}));
        QVERIFY(settings.write("搜房网", "pass", "旧密码"));
        std::ofstream(data / "cookies.txt") << sim.netscape_cookie_line(sim.sign_in()) << "\n";
        {
            store::PlanStore plans;
            QVERIFY(plans.open(data / "data.db"));
        }
        std::ofstream(data / "browser" / "left by an older program") << "x";
        for (const auto& entry : std::filesystem::recursive_directory_iterator(data))
            ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
        ::chmod(data.c_str(), 0755);

        // As main() does before the program's parts exist.
        const std::string narrowed = app::secure_data_folder(data);
        // A browser that cannot start says so in a message box.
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
        program.window().show();
        QVERIFY(!program.browser_started());

        // The window is modal: what the agent does runs from a timer inside it. Signed in, it
        // goes from the portal home straight to the sale listings.
        QString shown;
        QTimer agent;
        connect(&agent, &QTimer::timeout, &agent, [&] {
            QWidget* window = QApplication::activeModalWidget();
            if (!window || window->windowTitle() != QStringLiteral("登录提取"))
                return;
            auto* browser = window->findChild<QWidget*>(QStringLiteral("互联网浏览器1"));
            const QString title = browser ? browser->property("title").toString() : QString();
            if (!title.contains(QStringLiteral("出售")))
                return;
            shown = browser->property("url").toUrl().path();
            window->findChild<QPushButton*>(QStringLiteral("按钮取消提取"))->click();
        });
        agent.start(100);
        QTimer::singleShot(60'000, &agent, [] {
            if (QWidget* window = QApplication::activeModalWidget())
                if (auto* cancel = window->findChild<QPushButton*>(QStringLiteral("按钮取消提取")))
                    cancel->click();
        });
        program.window().findChild<QPushButton*>(QStringLiteral("按钮登录网站"))->click();
        QCOMPARE(boxes.texts(), QStringList());
        QVERIFY(program.browser_started());
        QCOMPARE(shown, QStringLiteral("/magent/house/houselist.aspx"));
        program.window().hide();

        // The browser has written its profile meanwhile, and goes on writing it for a while.
        QTest::qWait(1000);
        QStringList open_to_others;
        struct stat st {};
        if (::lstat(data.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
            open_to_others << QStringLiteral("data");
        for (const auto& entry : std::filesystem::recursive_directory_iterator(data))
            if (::lstat(entry.path().c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && (st.st_mode & 077) != 0)
                open_to_others << QString::fromStdString(entry.path().lexically_relative(data).string()) +
                                      QStringLiteral(" %1").arg(st.st_mode & 0777, 0, 8);
        QVERIFY2(open_to_others.isEmpty(), qPrintable(open_to_others.join(QStringLiteral(", "))));
        QVERIFY(std::filesystem::exists(data / "browser" / "cache"));
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    BrowserStartTests tests;
    const int failed = QTest::qExec(&tests, argc, argv);
    // The browser's engine writes its profile once more as it goes.
    QTest::qWait(500);
    return failed;
}

#include "browser_start_tests.moc"
