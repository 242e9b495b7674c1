// The autostart entry and the switches of "运行", the power-off warning rule, and notifications
// where no session bus answers. The notification server itself is met in notification_x11_tests.

#include "common/application.h"
#include "desktop/autostart.h"
#include "desktop/notifications.h"
#include "desktop/run_options.h"
#include "desktop/shutdown_warning.h"
#include "store/settings.h"
#include "testsupport/ordinary_user_files.h"
#include "testsupport/message_box_recorder.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <sstream>
#include <sys/fsuid.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string; entry_is_brought_in_line_with_the_setting
// relies on this when it compares a removed entry with empty text.
std::string contents_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// desktop-file-validate's complaints; empty for a valid entry.
QString validation_errors(const fs::path& file) {
    // Output and errors are merged, so any complaint the tool prints counts against the entry.
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(QStringLiteral("desktop-file-validate"), {QString::fromStdString(file.string())});
    // This waits ten seconds; if the tool is missing or hangs, the result is not empty, so the
    // test fails instead of passing.
    if (!validate.waitForFinished(10000))
        return QStringLiteral("desktop-file-validate did not run");
    const QString out = QString::fromUtf8(validate.readAll());
    // A zero exit that still printed something is a failure too, so warnings are caught as well as
    // errors.
    return validate.exitCode() == 0 && out.isEmpty() ? QString() : out + QStringLiteral(" (exit %1)").arg(validate.exitCode());
}

// Sets an environment variable for the scope, putting back what was there.
class ScopedEnv final {
public:
    // Whether the variable was set is kept apart from its text, so a variable that was set but
    // empty is restored as empty rather than unset.
    ScopedEnv(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    // Copying is forbidden so that one variable is never restored twice.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

using testsupport::OrdinaryUserFiles;

// Read and search for everyone but no write; applied to the config folder, it keeps the autostart
// folder from being made inside it.
constexpr auto kReadOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;

// Returns null when no action has exactly this text.
QAction* find_action(const desktop::RunOptions& options, const char* text) {
    for (QAction* action : options.actions())
        if (action->text() == QString::fromUtf8(text))
            return action;
    return nullptr;
}

// The Exec value of an entry taken apart as a desktop starts it: the file's string escapes
// undone, then the arguments split at blanks outside double quotes, a backslash inside them
// taking the next character as it is, and "%%" made "%".
QStringList exec_arguments(const std::string& entry_text) {
    // Only the first Exec key that follows a line break is read; text without one gives no
    // arguments.
    const std::size_t at = entry_text.find("\nExec=");
    if (at == std::string::npos)
        return {};
    // Example: for "\nExec=a b\n", at + 6 is the first character after "Exec=" and the length runs
    // to the next line break, giving "a b"; with no line break after it, npos minus the start runs
    // to the end of the text.
    const std::string value = entry_text.substr(at + 6, entry_text.find('\n', at + 6) - (at + 6));
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A lone backslash at the very end is kept as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            unescaped += value[i];
            continue;
        }
        const char c = value[++i];
        // A backslash before s, n, t or r gives a blank, a line break, a tab or a carriage return;
        // before any other character it gives that character, so two backslashes give one.
        unescaped += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    QStringList arguments;
    std::string argument;
    bool quoted = false, started = false;
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        // Inside quotes, a backslash takes the next character literally, so an escaped quote does
        // not end the argument.
        if (quoted && c == '\\' && i + 1 < unescaped.size()) {
            argument += unescaped[++i];
        } else if (c == '"') {
            quoted = !quoted;
            // started is set here so that an empty pair of quotes still yields an empty argument.
            started = true;
        } else if (c == ' ' && !quoted) {
            // A run of blanks yields no empty arguments, because started is false after the first
            // blank.
            if (started)
                arguments << QString::fromStdString(argument);
            argument.clear();
            started = false;
        } else if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
            argument += unescaped[++i];
            started = true;
        } else {
            argument += c;
            started = true;
        }
    }
    // The last argument has no blank after it, so it is added here.
    if (started)
        arguments << QString::fromStdString(argument);
    return arguments;
}

} // namespace

class DesktopTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Expected values are written out by hand from the desktop-entry rules: quotes around an
    // argument with a reserved character, a backslash before " ` $ \ inside them, % doubled,
    // and then the file's own string escapes (every backslash doubled, tab and line break).
    void exec_lines_quote_by_the_desktop_entry_rules_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("exec");
        // Each row holds the program path, the data folder (empty for none) and the Exec value
        // expected in the file.
        QTest::newRow("plain") << "/usr/bin/qicheng" << "" << "/usr/bin/qicheng";
        QTest::newRow("blank and chinese") << "/opt/栖橙 程序/qicheng" << "" << "\"/opt/栖橙 程序/qicheng\"";
        QTest::newRow("percent") << "/srv/100%/qicheng" << "" << "/srv/100%%/qicheng";
        QTest::newRow("quote, dollar, backtick") << "/tmp/a\"b$c`d/qicheng" << ""
                                                 << "\"/tmp/a\\\\\"b\\\\$c\\\\`d/qicheng\"";
        // The backslash becomes two under the quoting rule and four under the file's escape.
        QTest::newRow("backslash") << "/tmp/a\\b/qicheng" << "" << "\"/tmp/a\\\\\\\\b/qicheng\"";
        // The tab forces quotes and is written as the file escape backslash-t; the single quote
        // needs nothing.
        QTest::newRow("single quote and tab") << "/tmp/it's\tq/qicheng" << "" << "\"/tmp/it's\\tq/qicheng\"";
        // With a data folder, the command goes through env, which sets QICHENG_HOME before it
        // starts the program.
        QTest::newRow("home") << "/opt/q/qicheng" << "/home/agent/portable" << "env QICHENG_HOME=/home/agent/portable /opt/q/qicheng";
        QTest::newRow("home with blank and percent") << "/opt/q/qicheng" << "/home/a/我的 数据 100%"
                                                     << "env \"QICHENG_HOME=/home/a/我的 数据 100%%\" /opt/q/qicheng";
    }
    void exec_lines_quote_by_the_desktop_entry_rules() {
        QFETCH(QString, executable);
        QFETCH(QString, home);
        QFETCH(QString, exec);
        const std::string command = desktop::autostart_command(executable.toStdString(), home.toStdString());
        QCOMPARE(QString::fromStdString(desktop::exec_value(command)), exec);

        // And the whole entry is one the desktop accepts.
        QTemporaryDir dir;
        const desktop::AutostartEntry entry(fs::path(dir.path().toStdString()) / "autostart" / "cn.qicheng.Qicheng.desktop",
                                            command);
        // The fresh temporary folder has no autostart subfolder, so an apply that passes has
        // created it.
        QVERIFY(entry.apply(true));
        QCOMPARE(validation_errors(entry.file()), QString());
        // The Exec line is matched from one line break to the next, so nothing may follow the
        // value on that line.
        QVERIFY(QString::fromStdString(contents_of(entry.file())).contains(QStringLiteral("\nExec=") + exec + u'\n'));
    }

    // Round trip: the entry written for a program and a data folder with blanks, quotes, "=",
    // "%", "$" and Chinese in their paths, taken apart as a desktop does and started, starts
    // that very program with that very folder. "=" in the program's path would otherwise make
    // env take it for one more variable.
    void autostart_entry_starts_the_program_with_its_folder_data() {
        QTest::addColumn<QString>("program_folder");
        QTest::addColumn<QString>("home");
        QTest::newRow("plain") << "bin" << "home";
        QTest::newRow("blanks, quotes, percent, chinese") << "栖橙 \"程序\" 100%" << "我的 '数据' 50%";
        QTest::newRow("equals in the data folder") << "bin" << "a=b c==d";
        QTest::newRow("equals in the program's folder") << "x=1 y" << "数据=新";
        QTest::newRow("dollar, backtick, backslash") << "$HOME `id` \\n" << "$PATH \\t";
        QTest::newRow("no home") << "a=b" << "";
    }
    void autostart_entry_starts_the_program_with_its_folder() {
        QFETCH(QString, program_folder);
        QFETCH(QString, home);
        QTemporaryDir dir;
        const fs::path root = dir.path().toStdString();
        const fs::path folder = root / program_folder.toStdString();
        fs::create_directories(folder);
        const fs::path program = folder / "qicheng";
        const fs::path report = root / "started";
        // The script writes its own $0 and QICHENG_HOME to the report file, so the comparison
        // shows which program ran and with which folder.
        std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n%s' \"$0\" \"$QICHENG_HOME\" > '" << report.string()
                               << "'\n";
        // Owner read, write and execute let QProcess start the script directly.
        fs::permissions(program, fs::perms::owner_all);
        // An empty home means no data folder, so the report's second line is expected to be empty.
        const std::string data_home = home.isEmpty() ? std::string() : (root / home.toStdString()).string();

        const desktop::AutostartEntry entry(root / "autostart" / "q.desktop",
                                            desktop::autostart_command(program.string(), data_home));
        QVERIFY(entry.apply(true));
        QCOMPARE(validation_errors(entry.file()), QString());
        const QStringList arguments = exec_arguments(contents_of(entry.file()));
        QVERIFY(!arguments.isEmpty());
        QProcess started;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // QICHENG_HOME is removed so that a value from the test's own environment cannot make a
        // missing env argument pass.
        environment.remove(QStringLiteral("QICHENG_HOME"));
        started.setProcessEnvironment(environment);
        // Started without a shell, so the only splitting the arguments get is the one
        // exec_arguments did.
        started.start(arguments.first(), arguments.mid(1));
        QVERIFY(started.waitForFinished(10000));
        QCOMPARE(started.exitCode(), 0);
        QCOMPARE(QString::fromStdString(contents_of(report)),
                 QString::fromStdString(program.string() + "\n" + data_home));
    }

    void autostart_folder_follows_xdg_config_home_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("folder");
        QTest::newRow("set") << QByteArray("/etc/agent-config") << "/etc/agent-config/autostart";
        // An empty XDG_CONFIG_HOME falls back to $HOME/.config.
        QTest::newRow("empty") << QByteArray("") << "/home/agent/.config/autostart";
        QTest::newRow("relative, so ignored") << QByteArray("conf") << "/home/agent/.config/autostart";
    }
    void autostart_folder_follows_xdg_config_home() {
        QFETCH(QByteArray, config);
        QFETCH(QString, folder);
        // HOME is set so that the fallback rows have a known value.
        const ScopedEnv home("HOME", "/home/agent");
        const ScopedEnv xdg("XDG_CONFIG_HOME", config);
        QCOMPARE(QString::fromStdString(desktop::autostart_folder().string()), folder);
    }

    void this_programs_entry_starts_it_with_its_data_folder() {
        QTemporaryDir dir;
        const ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().toUtf8());
        // The entry is expected to name the path of the running executable.
        const QString exe = QCoreApplication::applicationFilePath();
        {
            // An empty QICHENG_HOME counts as no data folder, so the Exec line is the bare
            // program.
            const ScopedEnv home("QICHENG_HOME", "");
            const desktop::AutostartEntry entry = desktop::AutostartEntry::for_this_program();
            QCOMPARE(QString::fromStdString(entry.file().string()),
                     dir.path() + QStringLiteral("/autostart/cn.qicheng.Qicheng.desktop"));
            QVERIFY(QString::fromStdString(entry.text()).contains(QStringLiteral("\nExec=") + exe + u'\n'));
        }
        {
            // A relative home is made absolute: the session starts the program elsewhere.
            const ScopedEnv home("QICHENG_HOME", "portable/../copy");
            // portable/../copy resolves against the working directory to its copy folder, with the
            // .. taken out.
            const QString expected = QDir::current().absoluteFilePath(QStringLiteral("copy"));
            const QString text = QString::fromStdString(desktop::AutostartEntry::for_this_program().text());
            QVERIFY2(text.contains(QStringLiteral("\nExec=env QICHENG_HOME=") + expected + u' ' + exe + u'\n'),
                     qPrintable(text));
            QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\nType=Application\nName=栖橙\n")));
            QVERIFY(text.contains(QStringLiteral("\nIcon=cn.qicheng.Qicheng\n")));
        }
    }

    void entry_is_brought_in_line_with_the_setting_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("entry");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("0") << "0" << false;
        // A missing key and any text other than 1 both mean off.
        QTest::newRow("missing") << QString() << false;
        QTest::newRow("other text") << "yes" << false;
    }
    void entry_is_brought_in_line_with_the_setting() {
        QFETCH(QString, value);
        QFETCH(bool, entry);
        QTemporaryDir dir;
        const fs::path root = dir.path().toStdString();
        const store::SettingsFile settings(root / "pz.ini");
        if (!value.isNull())
            QVERIFY(settings.write("运行", "autostart", value.toStdString()));
        const desktop::AutostartEntry autostart(root / "config" / "autostart" / "q.desktop", "/opt/q/qicheng");

        // From every state: this program's entry goes when the setting is off; another copy's
        // entry (elsewhere, or the same program with another data folder) stays then, and is
        // taken over when the setting is on.
        const std::string mine = autostart.text();
        const std::string other_copy = "[Desktop Entry]\nType=Application\nExec=/old/place/qicheng\n";
        const std::string other_home = "[Desktop Entry]\nExec=env QICHENG_HOME=/demo /opt/q/qicheng\n";
        // The starting states are no entry, this program's own entry, an entry for a program
        // elsewhere, and an entry for the same program with another QICHENG_HOME.
        for (const std::string& before : {std::string(), mine, other_copy, other_home}) {
            fs::create_directories(autostart.file().parent_path());
            // The file is cleared each round so that one state does not carry into the next.
            fs::remove(autostart.file());
            if (!before.empty())
                std::ofstream(autostart.file()) << before;
            QVERIFY(desktop::bring_autostart_in_line(settings, autostart));
            // The expected file: with the setting on, always this program's text; with it off,
            // this program's own entry is removed and any other entry is left unchanged.
            const std::string after = entry ? mine : before == mine ? std::string() : before;
            QCOMPARE(fs::exists(autostart.file()), !after.empty());
            QCOMPARE(contents_of(autostart.file()), after);
        }
    }

    void switches_show_and_write_the_settings() {
        QTemporaryDir dir;
        const fs::path root = dir.path().toStdString();
        const store::SettingsFile settings(root / "pz.ini");
        QVERIFY(settings.write("运行", "autostart", "1"));
        // "yes" is not "1", so autorun starts unchecked even though the key is set.
        QVERIFY(settings.write("运行", "autorun", "yes"));
        const desktop::AutostartEntry entry(root / "autostart" / "q.desktop", "/opt/q/qicheng");
        desktop::RunOptions options(&settings, entry, nullptr);
        QAction* autostart = find_action(options, "开机自动启动");
        QAction* autorun = find_action(options, "启动后自动开始刷新");
        QVERIFY(autostart && autorun && find_action(options, "刷新统计"));
        QVERIFY(autostart->isChecked() && !autorun->isChecked() && !options.autorun_on());

        // Each trigger toggles the check mark and writes 1 or 0 at once.
        autorun->trigger();
        QCOMPARE(settings.read("运行", "autorun"), std::string("1"));
        QVERIFY(options.autorun_on());
        autostart->trigger();
        QCOMPARE(settings.read("运行", "autostart"), std::string("0"));
        // Turning autostart off removes the entry file; turning it on again writes exactly
        // entry.text().
        QVERIFY(!fs::exists(entry.file()));
        autostart->trigger();
        QCOMPARE(settings.read("运行", "autostart"), std::string("1"));
        QCOMPARE(contents_of(entry.file()), entry.text());

        // Changed by another program: shown as the file says before a menu opens.
        QVERIFY(settings.write("运行", "autorun", "0"));
        // show_settings reads the file again into the check marks.
        options.show_settings();
        QVERIFY(!autorun->isChecked());

        // Without a settings file the switches cannot be used.
        desktop::RunOptions without(nullptr, entry, nullptr);
        QVERIFY(!find_action(without, "开机自动启动")->isEnabled() && !find_action(without, "启动后自动开始刷新")->isEnabled());
    }

    void a_folder_that_cannot_be_written_loses_nothing_data() {
        QTest::addColumn<bool>("config_read_only");
        QTest::addColumn<bool>("settings_read_only");
        QTest::newRow("config folder read-only") << true << false;
        QTest::newRow("settings file read-only") << false << true;
    }
    void a_folder_that_cannot_be_written_loses_nothing() {
        QFETCH(bool, config_read_only);
        QFETCH(bool, settings_read_only);
        QTemporaryDir dir;
        const fs::path root = dir.path().toStdString();
        fs::create_directories(root / "data");
        const store::SettingsFile settings(root / "data" / "pz.ini");
        QVERIFY(settings.write("搜房网", "user", "agent"));
        const fs::path config = root / "config";
        fs::create_directories(config);
        const desktop::AutostartEntry entry(config / "autostart" / "q.desktop", "/opt/q/qicheng");
        // The config folder is read-only here, so the autostart subfolder cannot be created inside
        // it.
        if (config_read_only)
            fs::permissions(config, kReadOnly);
        if (settings_read_only)
            fs::permissions(settings.path(), fs::perms::owner_read);

        testsupport::MessageBoxRecorder boxes;
        desktop::RunOptions options(&settings, entry, nullptr);
        QAction* autostart = find_action(options, "开机自动启动");
        {
            OrdinaryUserFiles ordinary(root);
            autostart->trigger();
            // At the next start the entry is tried again, and fails as quietly.
            QCOMPARE(desktop::bring_autostart_in_line(settings, entry), !config_read_only);
        }
        // Write permission is restored first, so the checks can look inside and the temporary
        // folder can be removed.
        fs::permissions(config, fs::perms::owner_all);
        QVERIFY(!fs::exists(entry.file()));
        // The key in the other section survives either failure.
        QCOMPARE(settings.read("搜房网", "user"), std::string("agent"));
        if (config_read_only) {
            // The choice is kept and shown, and the agent is told the entry is missing.
            QCOMPARE(settings.read("运行", "autostart"), std::string("1"));
            QVERIFY(autostart->isChecked());
            QCOMPARE(boxes.texts(), QStringList{QStringLiteral("无法更改开机自动启动项：") +
                                                 QString::fromStdString(entry.file().string())});
        } else {
            // Not saved: the check mark goes back, nothing is written anywhere.
            QCOMPARE(settings.read("运行", "autostart"), std::string());
            QVERIFY(!autostart->isChecked());
            QVERIFY(boxes.texts().isEmpty());
            QVERIFY(!fs::exists(config / "autostart"));
        }
    }

    void power_off_warning_comes_once_a_minute_before() {
        desktop::ShutdownWarning warning;
        // Two different power-off moments, so that a change of moment can be seen to reset the
        // warning.
        const std::int64_t moment = 1'000'000, other = 2'000'000;
        struct Tick {
            bool armed;
            std::int64_t moment;
            long long remaining;
            bool due;
        };
        const Tick ticks[] = {
            {true, moment, 3600, false}, {true, moment, 61, false},
            {true, moment, 59, true}, // a skipped tick still warns
            {true, moment, 58, false},    {true, moment, 0, false},  {true, moment, -1, false},
            {false, moment, 50, false},   {true, moment, 50, true},  // disarmed and armed again
            {true, other, 120, false},    {true, other, 60, true},   // another moment
            {true, other, 1, false},      {false, other, 0, false},  {true, 3, 0, false}, // at 0 it is too late
        };
        for (const Tick& t : ticks)
            QCOMPARE(warning.due(t.armed, t.moment, t.remaining), t.due);
    }

    void without_a_session_bus_a_notification_is_nothing() {
        // main() points the session bus at a socket nobody listens on.
        QStringList warnings;
        // The pointer is static because only a lambda without captures converts to
        // QtMessageHandler.
        static QStringList* sink = nullptr;
        sink = &warnings;
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { sink->append(text); });
        desktop::notify(QStringLiteral("账号未登录，刷新已停止"), desktop::Urgency::Critical);
        desktop::notify(QStringLiteral("将在 1 分钟后关机"));
        // The previous handler is put back before comparing, so a failure message is not swallowed
        // into the list.
        qInstallMessageHandler(previous);
        // No output at all is expected, not even a warning about the missing bus.
        QCOMPARE(warnings, QStringList());
    }
};

int main(int argc, char** argv) {
    // Set before anything connects to the session bus, so every connection the tests try fails.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qicheng-test-bus");
    QApplication app(argc, argv);
    DesktopTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "desktop_tests.moc"
