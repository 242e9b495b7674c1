// The program over a data folder it cannot use as it wants: a data file that is not a database,
// a folder it may not write, a settings file it may not write. A clear message where the
// database is concerned, a silent pass for settings, never a crash and never a lost file.

#include "app/program.h"
#include "common/clock.h"
#include "common/encoding.h"
#include "editor/plan_editor.h"
#include "mainwin/lock_window.h"
#include "store/plan_store.h"
#include "store/settings.h"
#include "store/settings_keys.h"
#include "testsupport/ordinary_user_files.h"
#include "testsupport/clocks.h"
#include "testsupport/message_box_recorder.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

using testsupport::OrdinaryUserFiles;

// Binary mode keeps the bytes exactly as stored, so the comparisons below catch any change, line
// endings included.
std::string contents_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The temporary stream is closed at the end of this statement, so the file is complete before the
// next line reads it or changes its permissions.
void write_file(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// Read bits for owner, group and others with no write bit: a file with these permissions refuses
// writes.
constexpr auto kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
// A folder also needs its execute bits to be entered, so files inside it stay readable while
// nothing can be created, renamed or removed in it.
constexpr auto kReadOnlyFolder = kReadOnly | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

// One fixed local time for every manual clock, so the time the program reads is the same on each
// run.
const common::LocalTime kMoment{2024, 3, 5, 8, 5, 0, 0};

} // namespace

class DataFolderTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each data row spoils the database in a different way before the program starts. The program
    // must not become ready, must show the one connection-failure box, and must leave a regular
    // database file byte for byte as it was.
    void an_unusable_database_is_reported_and_left_as_it_was() {
        QFETCH(QString, kind);
        QTemporaryDir home;
        const fs::path root = home.path().toStdString();
        const fs::path data = root / "data";
        fs::create_directories(data);
        const fs::path database = data / "data.db";
        const std::string garbage = "这不是数据库\n" + std::string(5000, 'x');
        if (kind == QLatin1String("not a database")) {
            write_file(database, garbage);
        } else if (kind == QLatin1String("a folder in its place")) {
            fs::create_directories(database / "inner");
        } else if (kind == QLatin1String("read-only database file")) {
            {
                // The store lives in its own scope, so it is destroyed before the file is made
                // read-only.
                store::PlanStore plans;
                QVERIFY(plans.open(database));
            }
            fs::permissions(database, kReadOnly);
        } else if (kind == QLatin1String("read-only data folder")) {
            fs::permissions(data, kReadOnlyFolder);
        }
        // The snapshot is taken after the spoiling. When no regular file is there, as with a
        // folder in its place, it stays empty and the later comparison is skipped.
        const std::string before = fs::is_regular_file(database) ? contents_of(database) : std::string();

        testsupport::MessageBoxRecorder boxes;
        testsupport::ManualClock clock(kMoment);
        {
            OrdinaryUserFiles ordinary(root);
            app::Program program(data, {.clock = clock, .refresh_time_limit = 1});
            QVERIFY(!program.ready());
        }
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("数据库连接失败")});
        if (fs::is_regular_file(database))
            QVERIFY(contents_of(database) == before);
        // Restores owner access to the folder so the temporary directory can delete its contents
        // afterwards.
        fs::permissions(data, fs::perms::owner_all);
    }
    // One row for each way the database can be unusable; each row's name is also its kind.
    void an_unusable_database_is_reported_and_left_as_it_was_data() {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"not a database", "a folder in its place", "read-only database file", "read-only data folder"})
            QTest::newRow(kind) << QString::fromUtf8(kind);
    }

    // Typing into a remembered box writes the settings file at once; a file or folder that
    // refuses the write is passed over without a word, and the old file stays whole.
    void settings_that_cannot_be_written_pass_silently() {
        // Each row chooses whether the settings write is refused by the folder or by the file
        // itself.
        QFETCH(bool, folder_read_only);
        QTemporaryDir home;
        const fs::path root = home.path().toStdString();
        const fs::path data = root / "data";
        fs::create_directories(data);
        const fs::path ini = data / "pz.ini";
        // The settings file is GBK-encoded with CRLF line ends, and the box 编辑框时1 starts from its
        // stored value 5.
        write_file(ini, common::to_gbk("[界面]\r\n编辑框时1=5\r\n"));
        const std::string before = contents_of(ini);
        // Exactly one of the two, the folder or the file, is made read-only in each row.
        fs::permissions(folder_read_only ? data : ini, folder_read_only ? kReadOnlyFolder : kReadOnly);

        testsupport::MessageBoxRecorder boxes;
        testsupport::ManualClock clock(kMoment);
        {
            OrdinaryUserFiles ordinary(root);
            store::PlanStore plans;
            const store::SettingsFile settings(ini);
            editor::PlanEditor editor(nullptr, plans, settings, {}, {});
            editor.show();
            auto* hour = editor.findChild<QLineEdit*>(QStringLiteral("编辑框时1"));
            QVERIFY(hour);
            QCOMPARE(hour->text(), QStringLiteral("5"));
            hour->clear();
            // Typing 7 into the cleared box is the edit that triggers the settings write, which
            // the file or folder then refuses.
            QTest::keyClicks(hour, QStringLiteral("7"));
            QCOMPARE(hour->text(), QStringLiteral("7"));
            // Reading the key back still gives 5, so the refused write left no new value behind.
            QCOMPARE(settings.read(store::keys::kInterfaceSection, "编辑框时1"), std::string("5"));
            editor.hide();
        }
        // Neither a message box nor a changed byte is allowed: the failure must pass without any
        // sign.
        QVERIFY(boxes.texts().isEmpty());
        QVERIFY(contents_of(ini) == before);
        fs::permissions(data, fs::perms::owner_all);
    }
    void settings_that_cannot_be_written_pass_silently_data() {
        QTest::addColumn<bool>("folder_read_only");
        QTest::newRow("read-only pz.ini") << false;
        QTest::newRow("read-only data folder") << true;
    }

    // The lock opens with the password pz.ini held when it locked, and with no other, never
    // with an empty box: whatever becomes of the file meanwhile, and also when the program
    // started over a read-only file (which it keeps reading).
    void the_lock_holds_the_password_it_locked_with_data() {
        // Each row names what happens to pz.ini after the window is locked. The read-only row
        // instead changes the file's permissions before start-up.
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("nothing, the file read-only from the start") << "read-only";
        QTest::newRow("unreadable") << "unreadable";
        QTest::newRow("removed") << "removed";
        QTest::newRow("another password saved") << "changed";
        QTest::newRow("the password emptied") << "emptied";
    }
    void the_lock_holds_the_password_it_locked_with() {
        QFETCH(QString, meanwhile);
        QTemporaryDir home;
        const fs::path root = home.path().toStdString();
        const fs::path data = root / "data";
        fs::create_directories(data);
        const fs::path ini = data / "pz.ini";
        write_file(ini, common::to_gbk("[搜房网]\r\nbackoffice=127.0.0.1:9\r\npass=锁屏密码\r\n"));
        if (meanwhile == QLatin1String("read-only"))
            fs::permissions(ini, kReadOnly);

        testsupport::MessageBoxRecorder boxes;
        testsupport::ManualClock clock(kMoment);
        OrdinaryUserFiles ordinary(root);
        app::Program program(data, {.clock = clock, .refresh_time_limit = 1});
        QVERIFY(program.ready());
        mainwin::MainWindow& window = program.window();
        window.show();
        // Locking hides the main window and shows the lock window. The QPointer becomes null if
        // that window is deleted, so the check below cannot touch a dangling pointer.
        window.lock_button()->click();
        QPointer<mainwin::LockWindow> lock = program.lock().lock_window();
        QVERIFY(lock && lock->isVisible());
        QVERIFY(!window.isVisible());

        // These changes come only after locking, so unlocking can succeed only with the password
        // held at the moment of locking.
        if (meanwhile == QLatin1String("unreadable"))
            fs::permissions(ini, fs::perms::none);
        else if (meanwhile == QLatin1String("removed"))
            fs::remove(ini);
        else if (meanwhile == QLatin1String("changed"))
            QVERIFY(store::SettingsFile(ini).write(store::keys::kSiteSection, store::keys::kPassword, "新密码"));
        else if (meanwhile == QLatin1String("emptied"))
            QVERIFY(store::SettingsFile(ini).write(store::keys::kSiteSection, store::keys::kPassword, ""));

        auto* typed = lock->findChild<QLineEdit*>(QStringLiteral("编辑框1"));
        auto* unlock = lock->findChild<QPushButton*>(QStringLiteral("按钮1"));
        QVERIFY(typed && unlock);
        // Both an empty box and the newly saved password must be refused. Each refusal shows 密码错误
        // and keeps the main window hidden, which is why two boxes are expected.
        for (const QString& wrong : {QString(), QStringLiteral("新密码")}) {
            typed->setText(wrong);
            unlock->click();
            QVERIFY2(!window.isVisible(), qPrintable(wrong));
        }
        QCOMPARE(boxes.texts(), QStringList(2, QStringLiteral("密码错误")));
        // Only the password pz.ini held at lock time brings the main window back.
        typed->setText(QStringLiteral("锁屏密码"));
        unlock->click();
        QVERIFY(window.isVisible());
    }
};

// QTEST_MAIN creates a QApplication, which these tests need because they build and show widgets.
QTEST_MAIN(DataFolderTests)
#include "data_folder_tests.moc"
