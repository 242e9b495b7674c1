// Start-up of the program: which data folder it uses, its command line, the display and root
// rules, and one program per data folder between two starts in this process.

#include "app/single_instance.h"
#include "app/start_up.h"
#include "common/paths.h"
#include "mainwin/lock_window.h"
#include "testsupport/message_box_recorder.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <fstream>
#include <memory>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using Claim = app::SingleInstance::Claim;
using namespace Qt::StringLiterals;

// The timeout in milliseconds for a claim thread to finish, for a socket to connect and for a
// socket to drop.
constexpr int kPatience = 30'000; // only reached when something is wrong; the machine may be loaded

fs::path path_of(const QTemporaryDir& dir) { return dir.path().toStdString(); }

// Keeps only the permission, setuid, setgid and sticky bits, so a directory of mode 040700 gives
// 0700; a failed stat gives 0, which never equals an expected mode.
unsigned mode_of(const fs::path& folder) {
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Another start over `data`, on a thread of its own as a second process would be, so that this
// thread's event loop can answer it.
Claim claim_elsewhere(const fs::path& data) {
    // Stays unanswered if the thread never gets to assign a result.
    Claim claim = Claim::unanswered;
    // The lambda writes `claim` by reference, so the thread must have finished before `claim` is
    // returned.
    const std::unique_ptr<QThread> thread(QThread::create([&] { claim = app::SingleInstance(data).claim(); }));
    thread->start();
    // The QTRY macros return from the enclosing function when they fail, which cannot compile in a
    // function that returns Claim, so they run inside a void lambda; while they wait they spin
    // this thread's event loop, which lets the first instance's server answer.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), kPatience); }();
    // Joins the finished thread so the QThread is never destroyed while it is still running.
    thread->wait();
    return claim;
}

} // namespace

// In Qt Test each private slot is a test, and a slot ending in _data supplies the rows of the slot
// that has the same name.
class StartUpTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows set the precedence: QICHENG_HOME first, then a data folder beside the executable,
    // then an absolute XDG_DATA_HOME plus qicheng/data, then HOME/.local/share/qicheng/data;
    // executable_dir names one of the layouts that data_folder_rule builds.
    void data_folder_rule_data() {
        QTest::addColumn<QString>("qicheng_home");
        QTest::addColumn<QString>("executable_dir"); // under the test's folder
        QTest::addColumn<QString>("xdg_data_home");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("expected"); // "@" stands for the test's folder

        QTest::newRow("QICHENG_HOME wins over data/ beside the program")
            << "@/mine" << "portable" << "@/xdg" << "@/home" << "@/mine/data";
        QTest::newRow("data/ beside the program") << "" << "portable" << "@/xdg" << "@/home" << "@/portable/bin/data";
        QTest::newRow("installed: the user's XDG_DATA_HOME") << "" << "installed" << "@/xdg" << "@/home"
                                                             << "@/xdg/qicheng/data";
        QTest::newRow("no XDG_DATA_HOME: ~/.local/share") << "" << "installed" << "" << "@/home"
                                                         << "@/home/.local/share/qicheng/data";
        // "xdg" has no leading slash, so it is passed over and HOME decides.
        QTest::newRow("a relative XDG_DATA_HOME is ignored") << "" << "installed" << "xdg" << "@/home"
                                                            << "@/home/.local/share/qicheng/data";
        // file-beside/bin/data exists but is a regular file, so the lookup moves on to
        // XDG_DATA_HOME.
        QTest::newRow("a file named data beside the program is not a folder")
            << "" << "file-beside" << "@/xdg" << "@/home" << "@/xdg/qicheng/data";
        QTest::newRow("the executable's folder unknown") << "" << "" << "@/xdg" << "@/home" << "@/xdg/qicheng/data";
    }

    void data_folder_rule() {
        QFETCH(QString, qicheng_home);
        QFETCH(QString, executable_dir);
        QFETCH(QString, xdg_data_home);
        QFETCH(QString, home);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const fs::path root = path_of(dir);
        // Three layouts: portable has a data folder beside bin, installed has none, and
        // file-beside has a file named data.
        fs::create_directories(root / "portable/bin/data");
        fs::create_directories(root / "installed/bin");
        fs::create_directories(root / "file-beside/bin");
        std::ofstream(root / "file-beside/bin/data") << "not a folder";
        // Replaces every '@' with the temporary folder, so "@/xdg" becomes "<tmp>/xdg"; an empty
        // cell stays empty.
        const auto expand = [&](QString text) { return text.replace(QLatin1Char('@'), dir.path()).toStdString(); };

        // The fields are given in order: QICHENG_HOME, the executable's folder (an empty path
        // stands for unknown), XDG_DATA_HOME and HOME.
        const common::DataDirSources sources{expand(qicheng_home),
                                             executable_dir.isEmpty() ? fs::path() : root / executable_dir.toStdString() / "bin",
                                             expand(xdg_data_home), expand(home)};
        // Compared as QStrings so that a failure prints both paths.
        QCOMPARE(QString::fromStdString(common::data_dir_for(sources).string()), QString::fromStdString(expand(expected)));
    }

    void a_relative_qicheng_home_is_made_absolute() {
        // A relative QICHENG_HOME is resolved against the working directory: with a working
        // directory of /work, "rel" gives /work/rel/data.
        const fs::path data = common::data_dir_for({"rel", {}, {}, "/h"});
        QVERIFY(data.is_absolute());
        QCOMPARE(data, fs::current_path() / "rel" / "data");
    }

    void the_data_folder_is_made_private_and_an_existing_one_is_left_alone() {
        QTemporaryDir dir;
        const fs::path root = path_of(dir);
        const fs::path data = root / "share/qicheng/data";
        // Every missing level is created, and each created level must have mode 0700; the
        // temporary root already exists and is not checked.
        QVERIFY(common::ensure_private_dir(data));
        for (const fs::path& level : {root / "share", root / "share/qicheng", data})
            QCOMPARE(mode_of(level), 0700u);

        // An existing folder at 0755 still counts as success, and its mode is kept.
        fs::create_directories(root / "open");
        fs::permissions(root / "open", fs::perms(0755));
        QVERIFY(common::ensure_private_dir(root / "open"));
        QCOMPARE(mode_of(root / "open"), 0755u);

        std::ofstream(root / "a-file") << "x";
        // A path below a regular file cannot be created, so the call fails.
        QVERIFY(!common::ensure_private_dir(root / "a-file/data"));
    }

    void command_line_data() {
        QTest::addColumn<QStringList>("arguments");
        // The action is stored as an int because QTest columns need a registered type, which the
        // enum is not.
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("refused");
        const auto action = [](app::StartAction a) { return static_cast<int>(a); };
        QTest::newRow("none") << QStringList{} << action(app::StartAction::run) << "";
        QTest::newRow("--help") << QStringList{u"--help"_s} << action(app::StartAction::help) << "";
        QTest::newRow("-h") << QStringList{u"-h"_s} << action(app::StartAction::help) << "";
        QTest::newRow("--version") << QStringList{u"--version"_s} << action(app::StartAction::version) << "";
        QTest::newRow("-v") << QStringList{u"-v"_s} << action(app::StartAction::version) << "";
        QTest::newRow("unknown option") << QStringList{u"--portable"_s} << action(app::StartAction::refuse) << "--portable";
        QTest::newRow("a file name") << QStringList{u"plans.db"_s} << action(app::StartAction::refuse) << "plans.db";
        // The words reach read_command_line unfiltered, so Qt's own options are refused; refused
        // holds the first word that is not understood.
        QTest::newRow("Qt's own options are not ours") << QStringList{u"-platform"_s, u"offscreen"_s}
                                                       << action(app::StartAction::refuse) << "-platform";
    }

    void command_line() {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QString, refused);
        // argv[0] is a program name, as it would be in a real main.
        std::vector<std::string> words{"qicheng"};
        for (const QString& argument : arguments)
            words.push_back(argument.toStdString());
        // The pointers point into the strings held by words, which is not resized after this
        // point.
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        const app::CommandLine line = app::read_command_line(static_cast<int>(argv.size()), argv.data());
        QCOMPARE(static_cast<int>(line.action), action);
        QCOMPARE(QString::fromStdString(line.refused), refused);
    }

    // A display counts as named when any of the three values is non-empty: a platform name, an X11
    // display or a Wayland display.
    void display_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<bool>("named");
        QTest::newRow("nothing") << "" << "" << "" << false;
        QTest::newRow("X11") << "" << ":0" << "" << true;
        QTest::newRow("Wayland") << "" << "" << "wayland-0" << true;
        QTest::newRow("a platform chosen by name") << "offscreen" << "" << "" << true;
    }

    void display() {
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(QString, wayland);
        QFETCH(bool, named);
        QCOMPARE(app::display_named({platform.toStdString(), display.toStdString(), wayland.toStdString()}), named);
    }

    // Only uid 0 gets --no-sandbox, appended after a single space, unless the exact word is
    // already there; "--no-sandbox-x" does not count, and flags that already hold it are kept
    // exactly, double space included.
    void browser_flags_as_root_data() {
        QTest::addColumn<uint>("uid");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a user, no flags") << 1000u << "" << "";
        QTest::newRow("a user keeps the sandbox") << 1000u << "--disable-gpu" << "--disable-gpu";
        // With no flags given, root gets the flag alone, with no leading space.
        QTest::newRow("root, no flags") << 0u << "" << "--no-sandbox";
        QTest::newRow("root keeps the flags given") << 0u << "--disable-gpu --lang=zh-CN"
                                                    << "--disable-gpu --lang=zh-CN --no-sandbox";
        QTest::newRow("root, already without sandbox") << 0u << "--disable-gpu  --no-sandbox"
                                                       << "--disable-gpu  --no-sandbox";
        QTest::newRow("a longer flag is another flag") << 0u << "--no-sandbox-x" << "--no-sandbox-x --no-sandbox";
    }

    void browser_flags_as_root() {
        QFETCH(uint, uid);
        QFETCH(QString, flags);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(app::browser_flags_for(uid, flags.toStdString())), expected);
    }

    void root_adds_the_flag_to_the_environment() {
        // The variable is saved and put back at the end, so later tests see the value they started
        // with.
        const QByteArray saved = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        // uid 1000 leaves the variable untouched; uid 0 then appends the flag to the same value.
        app::allow_browser_as(1000);
        QCOMPARE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), QByteArray("--disable-gpu"));
        app::allow_browser_as(0);
        QCOMPARE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), QByteArray("--disable-gpu --no-sandbox"));
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", saved);
    }

    void a_second_start_over_the_folder_asks_the_first_to_show_itself() {
        QTemporaryDir home;
        const fs::path data = path_of(home) / "data";
        QVERIFY(common::ensure_private_dir(data));
        app::SingleInstance first(data);
        int presented = 0;
        connect(&first, &app::SingleInstance::present_requested, this, [&] { ++presented; });
        // This instance claims the folder first; each later start should raise present_requested
        // on it once.
        QCOMPARE(first.claim(), Claim::first);

        // Each start from another thread is told it is second, and the counts of 1 and then 2 show
        // one request per start.
        QCOMPARE(claim_elsewhere(data), Claim::second);
        QCOMPARE(presented, 1);
        QCOMPARE(claim_elsewhere(data), Claim::second);
        QCOMPARE(presented, 2);

        // Another folder is another program's.
        QTemporaryDir other;
        QVERIFY(common::ensure_private_dir(path_of(other) / "data"));
        // A claim over a different folder is first and raises nothing on this instance.
        QCOMPARE(claim_elsewhere(path_of(other) / "data"), Claim::first);
        QCOMPARE(presented, 2);
    }

    void a_second_start_shows_the_lock_window_never_the_main_window() {
        testsupport::MessageBoxRecorder boxes;
        QTemporaryDir home;
        const fs::path data = path_of(home) / "data";
        QVERIFY(common::ensure_private_dir(data));
        QWidget main;
        // The controller gets the main window and a function that returns a fixed string.
        mainwin::LockController lock(main, [] { return std::string("p"); });
        app::SingleInstance first(data);
        // A second start is routed to the lock controller's present().
        connect(&first, &app::SingleInstance::present_requested, this, [&] { lock.present(); });
        QCOMPARE(first.claim(), Claim::first);

        // Hidden by the hot key: shown again.
        main.show();
        // The toggle hides the main window, and a second start must show it again.
        lock.toggle_visibility();
        QVERIFY(!main.isVisible());
        QCOMPARE(claim_elsewhere(data), Claim::second);
        QVERIFY(main.isVisible());

        // Locked, and the lock window hidden by the hot key: the lock window comes back.
        lock.lock();
        // Once locked, the toggle hides the lock window; a second start brings the lock window
        // back and keeps the main window hidden.
        lock.toggle_visibility();
        QVERIFY(!lock.lock_window()->isVisible());
        QCOMPARE(claim_elsewhere(data), Claim::second);
        QVERIFY(lock.lock_window()->isVisible());
        QVERIFY(!main.isVisible());
    }

    // A data folder too deep for a socket path: the socket goes to the user's own runtime
    // folder, and never to a folder others may write (where another user could take its name
    // first); without such a folder the lock alone keeps a second start off, at once.
    void a_deep_folder_listens_only_where_no_one_else_can() {
        QFETCH(QString, runtime);
        QFETCH(bool, answers);
        QTemporaryDir home;
        // A 100-character path component pushes a socket path inside the data folder past the Unix
        // socket path length limit.
        const fs::path data = path_of(home) / std::string(100, 'd') / "data";
        QVERIFY(common::ensure_private_dir(data));
        const fs::path own = path_of(home) / "runtime";
        const fs::path shared = path_of(home) / "shared";
        fs::create_directory(own);
        fs::create_directory(shared);
        // own is 0700 and shared is 0777, so only own counts as the user's own runtime folder.
        fs::permissions(own, fs::perms::owner_all);
        fs::permissions(shared, fs::perms::all);
        // qgetenv returns a null array when the variable is unset, and the restore uses that to
        // unset it instead of setting it empty.
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        if (runtime == QLatin1String("own"))
            qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(own.string()));
        else if (runtime == QLatin1String("shared"))
            qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(shared.string()));
        else
            qunsetenv("XDG_RUNTIME_DIR");

        // The name is empty when there is no private runtime folder; otherwise it lies directly
        // under own.
        const QString name = app::SingleInstance::server_name_of(data);
        QCOMPARE(!name.isEmpty(), answers);
        if (answers)
            QVERIFY(name.startsWith(QString::fromStdString(own.string()) + u'/'));
        app::SingleInstance first(data);
        QCOMPARE(first.claim(), Claim::first);
        QElapsedTimer took;
        took.start();
        // With no server, the second start comes back unanswered; the 5000 ms bound shows that it
        // does not wait out kPatience.
        QCOMPARE(claim_elsewhere(data), answers ? Claim::second : Claim::unanswered);
        QVERIFY(took.elapsed() < 5000);
        if (saved.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", saved);
    }
    void a_deep_folder_listens_only_where_no_one_else_can_data() {
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<bool>("answers");
        QTest::newRow("runtime folder of the user's own") << "own" << true;
        QTest::newRow("runtime folder others may write") << "shared" << false;
        QTest::newRow("no runtime folder") << "" << false;
    }

    void a_stray_client_is_dropped_and_the_first_keeps_answering() {
        QTemporaryDir home;
        const fs::path data = path_of(home) / "data";
        QVERIFY(common::ensure_private_dir(data));
        app::SingleInstance first(data);
        int presented = 0;
        connect(&first, &app::SingleInstance::present_requested, this, [&] { ++presented; });
        QCOMPARE(first.claim(), Claim::first);

        // A raw client sends 200 'x' bytes that are no proper request; the first instance must
        // drop it without presenting, and must still answer a real second start afterwards.
        QLocalSocket stray;
        stray.connectToServer(app::SingleInstance::server_name_of(data));
        QVERIFY(stray.waitForConnected(kPatience));
        stray.write(QByteArray(200, 'x'));
        QTRY_COMPARE_WITH_TIMEOUT(stray.state(), QLocalSocket::UnconnectedState, kPatience);
        QCOMPARE(presented, 0);

        QCOMPARE(claim_elsewhere(data), Claim::second);
        QCOMPARE(presented, 1);
    }
};

// Generates the main that builds the application object and runs every test slot; the moc include
// is needed because Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(StartUpTests)
#include "start_up_tests.moc"
