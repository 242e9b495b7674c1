/*
 * Exercises the store layer through its public calls: the plan store over SQLite, the raw Database
 * and Statement wrappers, and the settings file. Each test works in its own QTemporaryDir, so
 * every file it makes is removed when the test ends. Files are planted as raw bytes, or changed
 * through a second connection, to stand in for other programs, and the results are checked through
 * the store and often as exact bytes on disk. Paired *_data functions feed rows to the test of the
 * same name through QFETCH.
 */
#include "common/encoding.h"
#include "store/plan_store.h"
#include "store/settings.h"
#include "store/sqlite.h"
#include "testsupport/ordinary_user_files.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using common::Plan;

namespace {

// Builds a path inside the temporary folder; the name may hold a subfolder, which is not created
// here.
fs::path path_in(const QTemporaryDir& dir, const char* name) { return fs::path(dir.path().toStdString()) / name; }

// Replaces the file with exactly these bytes: binary mode keeps CR, LF and NUL bytes untouched,
// and trunc drops any older, longer content.
void write_file(const fs::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads the whole file as raw bytes, so tests can compare line breaks and encodings exactly; a
// missing file reads as empty.
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A second connection to the same file, as another program would have.
void exec_beside(const fs::path& file, const char* sql) {
    // QVERIFY inside this void helper records the failure and returns from the helper only; the
    // calling test keeps going and usually fails at a later check.
    store::Database db;
    QVERIFY(db.open(file));
    QVERIFY2(db.exec(sql), sql);
}

// Progress, today and date1 stay empty, as a freshly saved plan reads them back.
Plan saved_plan(const std::string& nick, const std::string& id = "a,b,c") {
    Plan p;
    p.nick = nick;
    p.id = id;
    p.times = "08:05,09:10";
    p.sort = "2";
    p.num = "2";
    p.sort1 = "1";
    p.numall = "4";
    return p;
}

// Names in the order list_plans hands the rows over; the tests below expect the order in which the
// rows were inserted.
std::vector<std::string> listed_names(store::PlanStore& s) {
    std::vector<std::string> names;
    s.list_plans([&](const store::PlanRow& r) { names.push_back(r.nick); });
    return names;
}

} // namespace

class StoreTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The store is asked to open a file in a folder that does not exist yet, so a pass also shows
    // that the folder was made.
    void open_creates_folder_file_and_tables() {
        QTemporaryDir dir;
        const fs::path file = path_in(dir, "data/data.db");
        store::PlanStore s;
        QVERIFY(s.open(file));
        QVERIFY(s.is_open());
        QVERIFY(fs::is_regular_file(file));
        QVERIFY(s.save_plan(saved_plan("早班")));

        // The schema is checked with an outside tool, which sees the file exactly as another
        // program would; without the shell the test stops after its own checks.
        const QString cli = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
        if (cli.isEmpty())
            QSKIP("the sqlite3 shell is not installed");
        QProcess shell;
        shell.start(cli, {QString::fromStdString(file.string()),
                          QStringLiteral("SELECT group_concat(name || ' ' || type, ',') FROM pragma_table_info('data');"
                                         "SELECT group_concat(name || ' ' || type, ',') FROM pragma_table_info('num');"
                                         "SELECT nick FROM data; PRAGMA integrity_check;")});
        QVERIFY(shell.waitForFinished(10000));
        // Both tables' column names and types, the saved name and the integrity check are printed
        // one result per line, so any extra column or a reordering breaks the comparison.
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()),
                 QStringLiteral("nick TEXT,id TEXT,times TEXT,sort TEXT,num TEXT,interval TEXT,progress TEXT,"
                                "sort1 TEXT,numall TEXT,today TEXT,date1 TEXT\n"
                                "date1 TEXT,num TEXT\n早班\nok\n"));
    }

    // The plans, their journals and the settings file (which holds the site password) are
    // their owner's alone from the first byte, whatever the umask lets through; a settings file
    // loosened since is made so again by its next write.
    void files_are_their_owners_alone() {
        QTemporaryDir dir;
        // With umask 0 nothing is masked away: any file created with a loose mode would show it,
        // so 0600 below comes from the code itself.
        const mode_t umask_before = ::umask(0);
        const auto mode = [](const fs::path& file) {
            struct stat st {};
            // A file that cannot be stat'ed gives 07777, a mode no comparison expects, so a
            // missing journal fails the test.
            return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(07777);
        };
        const fs::path database = path_in(dir, "data.db");
        {
            store::PlanStore plans;
            QVERIFY(plans.open(database));
            QVERIFY(plans.save_plan(saved_plan("早班")));
            QCOMPARE(mode(database), mode_t(0600));
            // The WAL and shared-memory files exist only while the connection is open and after a
            // write, hence the checks inside this block.
            QCOMPARE(mode(path_in(dir, "data.db-wal")), mode_t(0600));
            QCOMPARE(mode(path_in(dir, "data.db-shm")), mode_t(0600));
        }
        const store::SettingsFile ini(path_in(dir, "pz.ini"));
        QVERIFY(ini.write("搜房网", "pass", "pw"));
        QCOMPARE(mode(ini.path()), mode_t(0600));
        ::chmod(ini.path().c_str(), 0644);
        QVERIFY(ini.write("搜房网", "pass", "pw2"));
        QCOMPARE(mode(ini.path()), mode_t(0600));
        ::umask(umask_before);
    }

    void open_refuses_unusable_files_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("directory in place") << "directory";
        QTest::newRow("not a database") << "garbage";
        QTest::newRow("table lacks columns") << "other table";
        QTest::newRow("no permission") << "unreadable";
        QTest::newRow("folder cannot be made") << "file as folder";
    }
    void open_refuses_unusable_files() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        fs::path file = path_in(dir, "data.db");
        // Root reads every file: the unreadable one is opened as an ordinary user.
        std::optional<testsupport::OrdinaryUserFiles> ordinary;
        if (kind == QLatin1String("directory")) {
            fs::create_directory(file);
        } else if (kind == QLatin1String("garbage")) {
            // The header text sits 4096 bytes in rather than at the start, where SQLite looks for
            // it, so the file is not a database.
            write_file(file, std::string(4096, '\x5a') + "SQLite format 3");
        } else if (kind == QLatin1String("other table")) {
            // A table of the expected name but with the wrong columns: the open must be refused
            // rather than used.
            exec_beside(file, "CREATE TABLE data (nick TEXT, other TEXT)");
        } else if (kind == QLatin1String("unreadable")) {
            exec_beside(file, "CREATE TABLE t (x)");
            // Taking every permission away only blocks reads for a user other than root; the
            // ordinary-user helper is made after the file is set up.
            fs::permissions(file, fs::perms::none);
            ordinary.emplace(dir.path().toStdString());
        } else {
            // A plain file takes the folder's name, so the folder for data.db cannot be created.
            write_file(path_in(dir, "data"), "x");
            file = path_in(dir, "data/data.db");
        }
        store::PlanStore s;
        // Every kind must fail the same way, and the calls after it must answer like an empty
        // store rather than crash.
        QVERIFY(!s.open(file));
        QVERIFY(!s.is_open());
        // A store that did not open answers like an empty one.
        QVERIFY(s.load_plan_by_name("早班").empty());
        QVERIFY(!s.save_plan(saved_plan("早班")));
        QCOMPARE(s.read_today_total("2024年3月5日"), 0LL);
        s.count_one_success_today("2024年3月5日");
        QVERIFY(listed_names(s).empty());
    }

    // Names and ids carry quotes, SQL text and LIKE wildcards, which must be stored and matched as
    // plain text.
    void plan_round_trips_data() {
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QString>("id");
        QTest::newRow("single quote") << "张's 'plan'" << "1,2";
        QTest::newRow("double quote") << "\"早班\"" << "\"1\"";
        QTest::newRow("statement breakers") << "x'; DELETE FROM data; --" << "';--";
        QTest::newRow("wildcards") << "100%_*" << "%";
        QTest::newRow("empty id") << "空" << "";
        // 200000 digits make a long value that must come back whole.
        QTest::newRow("long id list") << "长" << QString::fromStdString(std::string(200000, '7'));
    }
    void plan_round_trips() {
        QFETCH(QString, nick);
        QFETCH(QString, id);
        QTemporaryDir dir;
        store::PlanStore s;
        QVERIFY(s.open(path_in(dir, "data.db")));
        // A second plan is saved first, so the lookups below must pick the right row, not just the
        // only one.
        QVERIFY(s.save_plan(saved_plan("other")));
        const Plan p = saved_plan(nick.toStdString(), id.toStdString());
        QVERIFY(s.save_plan(p));
        QCOMPARE(s.load_plan_by_name(p.nick), p); // progress, today and date1 read empty
        // "100%" and the OR text must find nothing: names are matched literally, neither as a
        // pattern nor as SQL.
        QVERIFY(s.load_plan_by_name("100%").empty());
        QVERIFY(s.load_plan_by_name("x' OR '1'='1").empty());
        QCOMPARE(listed_names(s), (std::vector<std::string>{"other", p.nick}));
        s.delete_plan(p.nick);
        QVERIFY(s.load_plan_by_name(p.nick).empty());
        QCOMPARE(listed_names(s), std::vector<std::string>{"other"});
    }

    void saving_again_replaces_the_row() {
        QTemporaryDir dir;
        store::PlanStore s;
        QVERIFY(s.open(path_in(dir, "data.db")));
        QVERIFY(s.save_plan(saved_plan("早班")));
        QVERIFY(s.set_progress("早班", "b"));
        // The first count on a date gives 1 and sets today and date1, as the expected plan below
        // shows.
        QCOMPARE(s.set_today_plan_count("早班", "2024年3月5日"), 1LL);
        Plan before = saved_plan("早班");
        before.progress = "b";
        before.today = "1";
        before.date1 = "2024年3月5日";
        QCOMPARE(s.load_plan_by_name("早班"), before);

        const Plan again = saved_plan("早班", "x,y");
        // Saving the same name again drops the progress and counts set above: the expected plan
        // has them empty.
        QVERIFY(s.save_plan(again));
        QCOMPARE(s.load_plan_by_name("早班"), again);
        QCOMPARE(listed_names(s).size(), std::size_t(1));
    }

    void failed_insert_keeps_the_earlier_plan() {
        QTemporaryDir dir;
        const fs::path file = path_in(dir, "data.db");
        store::PlanStore s;
        QVERIFY(s.open(file));
        Plan earlier = saved_plan("早班");
        QVERIFY(s.save_plan(earlier));
        QVERIFY(s.set_progress("早班", "b"));
        earlier.progress = "b";
        // The trigger, added by another connection, makes the database refuse the one insert whose
        // id is "refused".
        exec_beside(file, "CREATE TRIGGER refuse BEFORE INSERT ON data WHEN NEW.id = 'refused'"
                          " BEGIN SELECT RAISE(ABORT, 'refused'); END");
        QVERIFY(!s.save_plan(saved_plan("早班", "refused")));
        // The refused save must leave the earlier row whole, progress included, so the row was not
        // removed before the failed insert.
        QCOMPARE(s.load_plan_by_name("早班"), earlier);
        // The store is still usable after the refused save.
        QVERIFY(s.save_plan(saved_plan("早班", "d")));
        QCOMPARE(s.load_plan_by_name("早班").id, std::string("d"));
    }

    void rows_written_by_others_read_as_stored() {
        QTemporaryDir dir;
        const fs::path file = path_in(dir, "data.db");
        store::PlanStore s;
        QVERIFY(s.open(file));
        // Two rows share one name and one has a NULL name; the num row stores the count as a
        // number, as another program might.
        exec_beside(file, "INSERT INTO data (nick, id) VALUES ('dup', 'first');"
                          "INSERT INTO data (nick, id, today) VALUES ('dup', 'second', '9');"
                          "INSERT INTO data (nick) VALUES (NULL);"
                          "INSERT INTO num (date1, num) VALUES ('2024年3月5日', 41)");
        // Every lookup by name takes the first row; NULL columns read as empty text.
        Plan first;
        first.nick = "dup";
        first.id = "first";
        QCOMPARE(s.load_plan_by_name("dup"), first);
        std::vector<store::PlanRow> rows;
        s.list_plans([&](const store::PlanRow& r) { rows.push_back(r); });
        QCOMPARE(rows.size(), std::size_t(3));
        QCOMPARE(rows[1].today, std::string("9"));
        QCOMPARE(rows[2].nick, std::string());
        // 41 written as a number is read and counted on to 42.
        QCOMPARE(s.read_today_total("2024年3月5日"), 41LL);
        s.count_one_success_today("2024年3月5日");
        QCOMPARE(s.read_today_total("2024年3月5日"), 42LL);

        // A plan changed by another program is read afresh at the next lookup.
        exec_beside(file, "UPDATE data SET id = 'changed' WHERE id = 'first'");
        QCOMPARE(s.load_plan_by_name("dup").id, std::string("changed"));
    }

    // Lookups by name are remembered between changes; each row below changes the plan after it
    // has been read once, by this store or by another connection, and the next lookup must
    // read what a fresh query reads.
    void lookup_sees_every_change_data() {
        QTest::addColumn<QString>("change_name");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("progress");
        QTest::newRow("other connection updates") << "other update" << "changed" << "";
        QTest::newRow("other connection deletes") << "other delete" << "" << "";
        QTest::newRow("other connection inserts an earlier row") << "other replace" << "new" << "";
        QTest::newRow("this store saves") << "save" << "saved" << "";
        QTest::newRow("this store deletes") << "delete" << "" << "";
        QTest::newRow("this store sets progress") << "progress" << "a,b,c" << "b";
        QTest::newRow("this store counts today") << "today" << "a,b,c" << "";
        QTest::newRow("this store reopens another file") << "reopen" << "" << "";
    }
    void lookup_sees_every_change() {
        QFETCH(QString, change_name);
        QFETCH(QString, id);
        QFETCH(QString, progress);
        const std::string change = change_name.toStdString();
        QTemporaryDir dir;
        const fs::path file = path_in(dir, "data.db");
        store::PlanStore s;
        QVERIFY(s.open(file));
        QVERIFY(s.save_plan(saved_plan("早班")));
        QVERIFY(s.save_plan(saved_plan("晚班")));
        QCOMPARE(s.load_plan_by_name("早班").id, std::string("a,b,c"));
        // Looking up a missing name now checks, at the end, that a remembered miss does not hide a
        // row added later.
        QCOMPARE(s.load_plan_by_name("缺"), Plan());

        if (change == "other update")
            exec_beside(file, "UPDATE data SET id = 'changed' WHERE nick = '早班'");
        else if (change == "other delete")
            exec_beside(file, "DELETE FROM data WHERE nick = '早班'");
        else if (change == "other replace")
            exec_beside(file, "DELETE FROM data; INSERT INTO data (nick, id) VALUES ('早班', 'new')");
        else if (change == "save")
            QVERIFY(s.save_plan(saved_plan("早班", "saved")));
        else if (change == "delete")
            s.delete_plan("早班");
        else if (change == "progress")
            QVERIFY(s.set_progress("早班", "b"));
        else if (change == "today")
            QCOMPARE(s.set_today_plan_count("早班", "2024年3月5日"), 1LL);
        else if (change == "reopen")
            QVERIFY(s.open(path_in(dir, "other.db")));

        const Plan plan = s.load_plan_by_name("早班");
        QCOMPARE(plan.id, id.toStdString());
        QCOMPARE(plan.progress, progress.toStdString());
        if (change == "today")
            QCOMPARE(plan.today, std::string("1"));
        // A name that was missing is found once another connection adds it.
        exec_beside(file, "INSERT INTO data (nick, id) VALUES ('缺', 'found')");
        // After a reopen the store looks at the other file, which never gets this row, so the
        // check is skipped.
        if (change != "reopen")
            QCOMPARE(s.load_plan_by_name("缺").id, std::string("found"));
    }

    void list_plans_survives_changes_made_between_rows() {
        QTemporaryDir dir;
        store::PlanStore s;
        QVERIFY(s.open(path_in(dir, "data.db")));
        for (const char* n : {"a", "b", "c"})
            QVERIFY(s.save_plan(saved_plan(n)));
        std::vector<std::string> seen;
        // Changes made from inside the handler must not disturb the rows still to come.
        s.list_plans([&](const store::PlanRow& r) {
            seen.push_back(r.nick);
            if (seen.size() == 1) {
                // What a handler may do while the list is being filled.
                s.delete_plan("c");
                QCOMPARE(listed_names(s).size(), std::size_t(2));
                QVERIFY(s.save_plan(saved_plan("d")));
            }
        });
        // The handler saw "c" although it was deleted after the first row: rows come as they stood
        // when listing began.
        QCOMPARE(seen, (std::vector<std::string>{"a", "b", "c"}));
        // A fresh listing afterwards shows the delete and the save.
        QCOMPARE(listed_names(s), (std::vector<std::string>{"a", "b", "d"}));
    }

    void counters() {
        QTemporaryDir dir;
        store::PlanStore s;
        QVERIFY(s.open(path_in(dir, "data.db")));
        // The dates are plain text keys; any two different strings count separately.
        const std::string today = "2025年1月5日", yesterday = "2025年1月4日";
        QCOMPARE(s.read_today_total(today), 0LL);
        s.count_one_success_today(today);
        QCOMPARE(s.read_today_total(today), 1LL);
        s.count_one_success_today(today);
        QCOMPARE(s.read_today_total(today), 2LL);
        QCOMPARE(s.read_today_total(yesterday), 0LL);

        Plan p = saved_plan("早班");
        QVERIFY(s.save_plan(p));
        QCOMPARE(s.set_today_plan_count("早班", yesterday), 1LL);
        // Each call on the same date counts one more: calls two to seven return 2 to 7.
        for (int i = 2; i <= 7; ++i)
            QCOMPARE(s.set_today_plan_count("早班", yesterday), static_cast<long long>(i));
        // Yesterday's seven count for nothing today.
        QCOMPARE(s.set_today_plan_count("早班", today), 1LL);
        QCOMPARE(s.set_today_plan_count("早班", today), 2LL);
        p.today = "2";
        p.date1 = today;
        QCOMPARE(s.load_plan_by_name("早班"), p);
        // A plan deleted meanwhile: the count is still given, no row appears.
        QCOMPARE(s.set_today_plan_count("gone", today), 1LL);
        QVERIFY(s.load_plan_by_name("gone").empty());
    }

    void counts_in_storage_are_text() {
        QTemporaryDir dir;
        const fs::path file = path_in(dir, "data.db");
        {
            // The block closes the store before a raw connection reads the same file.
            store::PlanStore s;
            QVERIFY(s.open(file));
            s.count_one_success_today("2025年1月5日");
            s.count_one_success_today("2025年1月5日");
        }
        store::Database db;
        QVERIFY(db.open(file));
        store::Statement q(db, "SELECT typeof(num), num, count(*) FROM num");
        std::string row;
        QVERIFY(q.run({}, [&](const store::Statement& st) { row = st.text(0) + "|" + st.text(1) + "|" + st.text(2); }));
        // Two successes on one date leave one row whose count is the text "2", not a number.
        QCOMPARE(row, std::string("text|2|1"));
    }

    // --- settings file -------------------------------------------------------------------

    void settings_on_disk_are_gbk_with_crlf() {
        QTemporaryDir dir;
        const store::SettingsFile ini(path_in(dir, "pz.ini"));
        // Before the first write the file does not exist; a read then gives empty text.
        QCOMPARE(ini.read("界面", "编辑框时1"), std::string());
        QVERIFY(ini.write("界面", "编辑框时1", "7"));
        // An empty value is written as "key=" and reads back empty.
        QVERIFY(ini.write("界面", "编辑框分1", ""));
        QVERIFY(ini.write("搜房网", "user", "张三"));
        // A new section gets a blank line before its header, and every written line ends in CR LF.
        QCOMPARE(read_file(ini.path()),
                 common::to_gbk("[界面]\r\n编辑框时1=7\r\n编辑框分1=\r\n\r\n[搜房网]\r\nuser=张三\r\n"));
        // The header's bytes are given here as fixed bytes, not through to_gbk, so an error shared
        // by both sides of the previous comparison would still show.
        QVERIFY(read_file(ini.path()).starts_with("[\xBD\xE7\xC3\xE6]"));
        QCOMPARE(ini.read("界面", "编辑框时1"), std::string("7"));
        QCOMPARE(ini.read("界面", "编辑框分1"), std::string());
        QCOMPARE(ini.read("搜房网", "user"), std::string("张三"));
        QCOMPARE(ini.read("搜房网", "pass"), std::string());
        QCOMPARE(ini.read("其他", "user"), std::string());
    }

    void settings_write_keeps_other_lines_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("after");
        // Lines end in bare LF or CR LF, a key has spaces around it, a comment line comes first
        // and the file ends without a line break: every case below must keep all of this.
        const QByteArray odd = QByteArray::fromStdString(common::to_gbk(
            "; 注释\n[界面]\n 编辑框时1 = 5 \r\n编辑框分1=30\n\n[搜房网]\nuser=u\npass=p"));
        // Only the key's own line, CR LF included, is replaced; the spaces around the old key and
        // value go with it.
        QTest::newRow("replace a key")
            << odd << "界面" << "编辑框时1"
            << QByteArray::fromStdString(common::to_gbk(
                   "; 注释\n[界面]\n编辑框时1=V\r\n编辑框分1=30\n\n[搜房网]\nuser=u\npass=p"));
        // The new key goes after 编辑框分1, before the blank line that precedes the next header.
        QTest::newRow("new key after the section's last line")
            << odd << "界面" << "编辑框个数"
            << QByteArray::fromStdString(common::to_gbk(
                   "; 注释\n[界面]\n 编辑框时1 = 5 \r\n编辑框分1=30\n编辑框个数=V\r\n\n[搜房网]\nuser=u\npass=p"));
        // The last line has no break, so one is added before the new line.
        QTest::newRow("new key at an end without line break")
            << odd << "搜房网" << "portal"
            << QByteArray::fromStdString(common::to_gbk(
                   "; 注释\n[界面]\n 编辑框时1 = 5 \r\n编辑框分1=30\n\n[搜房网]\nuser=u\npass=p\r\nportal=V\r\n"));
        // "k=v" has no break and is not blank: a break and then a blank line go in before the new
        // header.
        QTest::newRow("new section") << QByteArray("k=v") << "界面" << "a"
                                     << QByteArray::fromStdString(common::to_gbk("k=v\r\n\r\n[界面]\r\na=V\r\n"));
        // "SITE" finds "[Site]" and "user" finds "User" first; the new line keeps the caller's
        // spelling, and the second user line stays.
        QTest::newRow("names ignore letter case")
            << QByteArray("[Site]\r\nUser=old\r\nuser=second\r\n") << "SITE" << "user"
            << QByteArray("[Site]\r\nuser=V\r\nuser=second\r\n");
    }
    void settings_write_keeps_other_lines() {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const store::SettingsFile ini(path_in(dir, "pz.ini"));
        write_file(ini.path(), before.toStdString());
        QVERIFY(ini.write(section.toStdString(), key.toStdString(), "V"));
        QCOMPARE(QByteArray::fromStdString(read_file(ini.path())), after);
    }

    void settings_read_odd_content_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        const auto gbk = [](const char* s) { return QByteArray::fromStdString(common::to_gbk(s)); };
        // A key outside any section belongs to no section, so it is not found.
        QTest::newRow("no section") << QByteArray("user=x\n") << "搜房网" << "user" << "";
        QTest::newRow("keys before the first section") << gbk("user=x\n[搜房网]\npass=p") << "搜房网" << "user" << "";
        // Blanks around the header, the key and the value are all trimmed off.
        QTest::newRow("blank lines and spaces") << gbk("\n\n  [界面]  \n\n\t编辑框时1 \t=  8 \n") << "界面" << "编辑框时1" << "8";
        QTest::newRow("first key wins") << gbk("[界面]\n编辑框时1=1\n编辑框时1=2") << "界面" << "编辑框时1" << "1";
        // Only the first [a] is searched, so y in the second one is not found, even with the
        // section name in another letter case.
        QTest::newRow("first section wins") << gbk("[a]\nx=1\n[a]\ny=2") << "A" << "y" << "";
        // The first user line has no '=', so it is taken as the key with no value and ends the
        // search with empty text.
        QTest::newRow("key without equals") << gbk("[a]\nuser\nuser=2") << "a" << "user" << "";
        // "[b" lacks its ']' and is read as a key line, so k still belongs to [a].
        QTest::newRow("header without bracket") << gbk("[a]\n[b\nk=1") << "a" << "k" << "1";
        QTest::newRow("quotes come off") << gbk("[a]\nk=\" 1 \"\nj='x'\ni=\"y'") << "a" << "k" << " 1 ";
        QTest::newRow("single quotes come off") << gbk("[a]\nj='x'") << "a" << "j" << "x";
        QTest::newRow("unmatched quote stays") << gbk("[a]\ni=\"y'") << "a" << "i" << "\"y'";
        // A UTF-8 byte-order mark switches decoding to UTF-8 for the whole file.
        QTest::newRow("utf-8 byte-order mark") << QByteArray("\xEF\xBB\xBF[界面]\r\nk=值\r\n") << "界面" << "k" << "值";
        // The length is given because the bytes hold NUL bytes. The expected value is one
        // replacement character: nothing after the lead byte of the value is left.
        QTest::newRow("binary garbage") << QByteArray("\xFF\x00\x81[\x80]\n[a]\nk=\x81\x00z\n\xFE", 18) << "a" << "k"
                                        << "\uFFFD";
        // With no LF in the file, lines end at CR.
        QTest::newRow("cr line ends") << QByteArray("[a]\rk=1\r") << "a" << "k" << "1";
        // Letter case is ignored for full-width letters too, not only for ASCII.
        QTest::newRow("full-width letters ignore case") << gbk("[ＡＢ]\nk=1") << "ａｂ" << "K" << "1";
    }
    void settings_read_odd_content() {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QTemporaryDir dir;
        const store::SettingsFile ini(path_in(dir, "pz.ini"));
        write_file(ini.path(), content.toStdString());
        QCOMPARE(QString::fromStdString(ini.read(section.toStdString(), key.toStdString())), value);
    }

    void settings_values_are_cut_to_the_buffer() {
        QTemporaryDir dir;
        const store::SettingsFile ini(path_in(dir, "pz.ini"));
        // A read keeps at most kValueBufferBytes - 1 = 10239 GBK bytes of a value.
        const std::string ascii(10239, 'x');
        write_file(ini.path(), "[a]\nfits=" + ascii + "\nlong=" + ascii + "yz\n");
        QCOMPARE(ini.read("a", "fits"), ascii);
        // "long" has 10241 characters and is cut to the first 10239.
        QCOMPARE(ini.read("a", "long"), ascii);
        // 5120 double-byte characters are 10240 bytes: the last one does not fit whole.
        std::string wide;
        for (int i = 0; i < 5120; ++i)
            wide += "界";
        // A write does not check length: the whole 10240-byte value goes into the file.
        QVERIFY(ini.write("a", "wide", wide));
        // The read keeps 5119 characters (10238 bytes), and since 界 takes three bytes in UTF-8 the
        // result is three bytes shorter.
        QCOMPARE(ini.read("a", "wide"), wide.substr(0, wide.size() - 3));
    }

    void settings_values_round_trip_data() {
        QTest::addColumn<QString>("value");
        // Blanks at the ends and a pair of enclosing quotes would be lost by the reader; the write
        // wraps such values in quotes of its own.
        QTest::newRow("blanks at the ends") << "  pass word  ";
        QTest::newRow("enclosing quotes") << "\"secret\"";
        QTest::newRow("enclosing single quotes") << "'x'";
        QTest::newRow("only blanks") << "   ";
        QTest::newRow("equals and brackets") << "[a]=b;c";
        QTest::newRow("chinese") << "张三丰";
    }
    void settings_values_round_trip() {
        QFETCH(QString, value);
        QTemporaryDir dir;
        const store::SettingsFile ini(path_in(dir, "pz.ini"));
        QVERIFY(ini.write("搜房网", "pass", value.toStdString()));
        // Another key written in between must leave the quoted line readable.
        QVERIFY(ini.write("搜房网", "user", "u"));
        QCOMPARE(QString::fromStdString(ini.read("搜房网", "pass")), value);
        // Writing the same value again must replace the quoted line instead of adding quotes on
        // quotes.
        QVERIFY(ini.write("搜房网", "pass", value.toStdString()));
        QCOMPARE(QString::fromStdString(ini.read("搜房网", "pass")), value);
    }

    void settings_can_hold_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("held");
        QTest::newRow("plain") << "pw9" << true;
        // Blanks and quotes are kept by the write's own quotes, so this value is held.
        QTest::newRow("blanks and quotes") << " \"a\" " << true;
        QTest::newRow("chinese") << "密码" << true;
        QTest::newRow("a character GBK lacks") << "pw\U0001F600" << false;
        QTest::newRow("line break") << "a\nb" << false;
        QTest::newRow("NUL byte") << QString::fromUtf8("a\0b", 3) << false;
        // 10239 bytes is less than kValueBufferBytes and reads back whole; 10240 does not.
        QTest::newRow("as long as a value is read") << QString(10239, QLatin1Char('x')) << true;
        QTest::newRow("longer than a value is read") << QString(10240, QLatin1Char('x')) << false;
    }
    void settings_can_hold() {
        QFETCH(QString, value);
        QFETCH(bool, held);
        const std::string text = value.toStdString();
        QCOMPARE(store::SettingsFile::can_hold(text), held);
        // Whatever it says, it says of what a write and a read give back.
        QTemporaryDir dir;
        const store::SettingsFile ini(path_in(dir, "pz.ini"));
        // can_hold must match what a real write and read give back, in both directions.
        QCOMPARE(ini.write("搜房网", "pass", text) && ini.read("搜房网", "pass") == text, held);
    }

    void settings_write_failures() {
        QTemporaryDir dir;
        // The folder is missing: the write fails and must not create the folder.
        QVERIFY(!store::SettingsFile(path_in(dir, "missing/pz.ini")).write("界面", "k", "v"));
        QVERIFY(!fs::exists(path_in(dir, "missing")));

        const store::SettingsFile ini(path_in(dir, "pz.ini"));
        const std::string old = common::to_gbk("[界面]\r\nk=old\r\n");
        write_file(ini.path(), old);
        // Without any write bit the file counts as read-only and the write is refused before
        // anything is read.
        fs::permissions(ini.path(), fs::perms::owner_read | fs::perms::group_read);
        QVERIFY(!ini.write("界面", "k", "new"));
        QCOMPARE(ini.read("界面", "k"), std::string("old"));
        // Writable again, so the refusals below come from the values and names alone.
        fs::permissions(ini.path(), fs::perms::owner_read | fs::perms::owner_write);

        // A line break would smuggle a line of its own into the file.
        QVERIFY(!ini.write("界面", "k", "x\r\nuser=evil"));
        // A key holding '=' would be split differently on reading, so it is refused.
        QVERIFY(!ini.write("界面", "k=j", "x"));
        QVERIFY(!ini.write("界", "", "x"));
        // None of the refused writes touched the file.
        QCOMPARE(read_file(ini.path()), old);

        QVERIFY(ini.write("界面", "k", "new"));
        // The file keeps its permission bits; no temporary file is left behind.
        QCOMPARE(fs::status(ini.path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        // One entry in the folder: the temporary file was renamed into place, not left next to the
        // file.
        QCOMPARE(std::distance(fs::directory_iterator(dir.path().toStdString()), fs::directory_iterator()), 1L);

        const fs::path folder = path_in(dir, "folder.ini");
        fs::create_directory(folder);
        // A directory at the file's path is neither written nor read.
        QVERIFY(!store::SettingsFile(folder).write("a", "k", "v"));
        QCOMPARE(store::SettingsFile(folder).read("a", "k"), std::string());
    }

    void settings_bom_file_stays_utf8() {
        QTemporaryDir dir;
        const store::SettingsFile ini(path_in(dir, "pz.ini"));
        write_file(ini.path(), "\xEF\xBB\xBF[界面]\r\n");
        QVERIFY(ini.write("界面", "编辑框时1", "时"));
        // The file stays in UTF-8 with its mark; the new line is not converted to GBK.
        QCOMPARE(read_file(ini.path()), std::string("\xEF\xBB\xBF[界面]\r\n编辑框时1=时\r\n"));
    }

    void settings_two_threads_write_different_keys() {
        QTemporaryDir dir;
        const store::SettingsFile ini(path_in(dir, "pz.ini"));
        constexpr int kWrites = 200;
        // Each thread reads, changes and replaces the whole file; without the write lock a write
        // could drop the other thread's latest change.
        const auto writer = [&](const char* section, const char* key) {
            for (int i = 1; i <= kWrites; ++i) {
                ini.write(section, key, std::to_string(i));
                ini.read(section, key);
            }
        };
        std::thread ui(writer, "界面", "编辑框时1");
        std::thread autofill(writer, "搜房网", "user");
        ui.join();
        autofill.join();
        // The last write of each thread must survive the other thread's writes.
        QCOMPARE(ini.read("界面", "编辑框时1"), std::to_string(kWrites));
        QCOMPARE(ini.read("搜房网", "user"), std::to_string(kWrites));
    }
};

QTEST_GUILESS_MAIN(StoreTests)
#include "store_tests.moc"
