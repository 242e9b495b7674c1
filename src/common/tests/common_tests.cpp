#include "common/atomic_file.h"
#include "common/clock.h"
#include "common/encoding.h"
#include "common/json_file.h"
#include "common/paths.h"
#include "common/small_file.h"
#include "common/text.h"
#include "common/wait.h"
#include "common/clock_alarm.h"
#include "testsupport/clocks.h"
#include "testsupport/ordinary_user_files.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <thread>

using namespace common;

class CommonTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void text_to_int_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qlonglong>("value");
        QTest::newRow("plain") << "42" << 42LL;
        QTest::newRow("leading blanks and sign") << "  -17abc" << -17LL;
        QTest::newRow("plus") << "+5" << 5LL;
        QTest::newRow("no digits") << "abc" << 0LL;
        QTest::newRow("empty") << "" << 0LL;
        QTest::newRow("sign only") << "-" << 0LL;
        QTest::newRow("digits after text") << "x12" << 0LL;
        QTest::newRow("saturates") << "99999999999999999999999" << LLONG_MAX;
        QTest::newRow("saturates negative") << "-99999999999999999999999" << LLONG_MIN;
    }
    void text_to_int() {
        QFETCH(QString, text);
        QFETCH(qlonglong, value);
        QCOMPARE(common::text_to_int(text.toStdString()), value);
    }

    void trim_spaces_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("ascii") << " 8 " << "8";
        QTest::newRow("full width") << "\u3000\u3000早班 \u3000" << "早班";
        QTest::newRow("tabs and line breaks stay") << "\t1,2\r\n" << "\t1,2\r\n";
        QTest::newRow("only spaces") << " \u3000 " << "";
        QTest::newRow("inner spaces stay") << " a b " << "a b";
    }
    void trim_spaces() {
        QFETCH(QString, text);
        QFETCH(QString, trimmed);
        QCOMPARE(QString::fromStdString(common::trim_spaces(text.toStdString())), trimmed);
    }

    void text_between_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<QString>("between");
        QTest::newRow("site message") << "alert('已刷新过');" << "('" << "'" << "已刷新过";
        QTest::newRow("comma to hash") << "a,b,c#" << "," << "#" << "b,c";
        QTest::newRow("no right marker") << "x('abc" << "('" << "'" << "";
        QTest::newRow("no left marker") << "abc'" << "('" << "'" << "";
        QTest::newRow("ignores case") << "var agentid: '4321';" << "AgentId: '" << "'" << "4321";
        QTest::newRow("first of two") << "AgentId: '1' AgentId: '2'" << "AgentId: '" << "'" << "1";
        QTest::newRow("quote marker") << "a=\"v\"" << "#引号" << "#引号" << "v";
        QTest::newRow("empty between") << "('')" << "('" << "'" << "";
    }
    void text_between() {
        QFETCH(QString, text);
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(QString, between);
        QCOMPARE(QString::fromStdString(
                     common::text_between(text.toStdString(), left.toStdString(), right.toStdString())),
                 between);
    }

    void count_and_split() {
        QCOMPARE(count_occurrences("a,b,,c,", ","), 4);
        QCOMPARE(count_occurrences("", ","), 0);
        QCOMPARE(count_occurrences("xAx", "a"), 1);
        QCOMPARE(count_occurrences("abc", ""), 0);
        using V = std::vector<std::string>;
        QCOMPARE(split_at_comma(""), V{});
        QCOMPARE(split_at_comma("a"), V{"a"});
        QCOMPARE(split_at_comma("a,b,"), (V{"a", "b"}));
        QCOMPARE(split_at_comma("a,,b"), (V{"a", "", "b"}));
        QCOMPARE(split_at_comma(","), V{""});
    }

    // What reaches the site: no blanks around an ID, no empty item, the order and repeats kept.
    void listing_ids_are_as_the_site_knows_them_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("ids"); // joined by "|"
        QTest::newRow("clean") << QStringLiteral("6401,6402,6401") << QStringLiteral("6401|6402|6401");
        QTest::newRow("blanks around") << QStringLiteral(" 6401 ,\u30006402\u3000") << QStringLiteral("6401|6402");
        QTest::newRow("line breaks are no blanks") << QStringLiteral("6401\n") << QStringLiteral("6401\n");
        QTest::newRow("empty items") << QStringLiteral(",6401,,  ,6402,") << QStringLiteral("6401|6402");
        QTest::newRow("blank inside stays") << QStringLiteral("64 01") << QStringLiteral("64 01");
        QTest::newRow("nothing") << QStringLiteral(" , ,") << QString();
    }
    void listing_ids_are_as_the_site_knows_them() {
        QFETCH(QString, list);
        QFETCH(QString, ids);
        QStringList got;
        for (const std::string& id : listing_ids(list.toStdString()))
            got << QString::fromStdString(id);
        QCOMPARE(got.join(QLatin1Char('|')), ids);
    }

    void percent_encode_keeps_only_unreserved_bytes() {
        QCOMPARE(percent_encode("Az09-._~"), std::string("Az09-._~"));
        QCOMPARE(percent_encode("1&a=b#c d%/?+"), std::string("1%26a%3Db%23c%20d%25%2F%3F%2B"));
        QCOMPARE(percent_encode(std::string("\xD6\xD0\0\r\n", 5)), std::string("%D6%D0%00%0D%0A"));
    }

    void percent_decode_takes_back_only_what_encoding_writes() {
        const std::string bytes("\xD6\xD0\0 a%,\r\n", 10);
        QCOMPARE(percent_decode(percent_encode(bytes)), std::optional<std::string>(bytes));
        QCOMPARE(percent_decode(""), std::optional<std::string>(""));
        for (const char* odd : {"%", "%4", "%4g", "%e4", "a b", "%41", "\xD6"})
            QVERIFY2(!percent_decode(odd), odd);
    }

    void date_text_has_no_leading_zeros() {
        QCOMPARE(QString::fromStdString(date_text({2025, 1, 5, 8, 4, 0, 0})), QStringLiteral("2025年1月5日"));
        QCOMPARE(QString::fromStdString(date_text({2024, 12, 31, 0, 0, 0, 0})), QStringLiteral("2024年12月31日"));
    }

    void local_time_round_trips() {
        const LocalTime t{2024, 3, 5, 8, 4, 59, 250};
        QCOMPARE(to_local(from_local(t)), t);
        testsupport::ManualClock clock(t);
        clock.advance_ms(750);
        QCOMPARE(clock.local_now(), (LocalTime{2024, 3, 5, 8, 5, 0, 0}));
    }

    void gbk_round_trip() {
        const std::string gbk = to_gbk("界面");
        QCOMPARE(QByteArray::fromStdString(gbk).toHex(), QByteArray("bde7c3e6"));
        QCOMPARE(from_gbk(gbk), std::string("界面"));
        QCOMPARE(to_gbk("\xE3\x80\x80"), std::string("\xA1\xA1"));
        QCOMPARE(gbk_length("刷新a"), std::size_t(5));
    }

    void gbk_bad_input_is_replaced() {
        // A lone lead byte in the middle and an incomplete one at the end.
        QCOMPARE(from_gbk("a\xFF" "b\xB0"), std::string("a\xEF\xBF\xBD" "b\xEF\xBF\xBD"));
        // A character GBK lacks becomes "?" and the rest follows.
        QCOMPARE(to_gbk("a\xF0\x9F\x98\x80" "b"), std::string("a?b"));
        // Broken UTF-8 input never stops the conversion.
        QCOMPARE(to_gbk("a\xC3"), std::string("a?"));
        QCOMPARE(from_gbk(""), std::string());
    }

    void atomic_save_keeps_bits_links_and_nothing_half_written() {
        QTemporaryDir dir;
        const std::filesystem::path folder = dir.path().toStdString();
        const auto mode = [](const std::filesystem::path& p) {
            struct stat st {};
            ::stat(p.c_str(), &st);
            return st.st_mode & 07777;
        };
        const auto read = [](const std::filesystem::path& p) {
            std::ifstream in(p, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        const mode_t umask_before = ::umask(022);

        const std::filesystem::path file = folder / "a.ini";
        QVERIFY(save_file_atomically(file, "one", 0666));
        QCOMPARE(mode(file), mode_t(0644));
        ::chmod(file.c_str(), 0640);
        QVERIFY(save_file_atomically(file, "two", 0666));
        QCOMPARE(read(file), std::string("two"));
        QCOMPARE(mode(file), mode_t(0640));
        // Bits outside `kept_bits` go, also from a file loosened by hand.
        ::chmod(file.c_str(), 0664);
        QVERIFY(save_file_atomically(file, "three", 0600, 0600));
        QCOMPARE(mode(file), mode_t(0600));

        // A link stays a link; its file gets the new text.
        const std::filesystem::path link = folder / "link.ini";
        std::filesystem::create_symlink(file, link);
        QVERIFY(save_file_atomically(link, "four", 0666));
        QVERIFY(std::filesystem::is_symlink(link));
        QCOMPARE(read(file), std::string("four"));

        // No folder to write in, or a link to nowhere: refused, and no file is left behind.
        QVERIFY(!save_file_atomically(folder / "missing" / "b.ini", "x", 0666));
        std::filesystem::create_symlink(folder / "nowhere" / "c.ini", folder / "dangling.ini");
        QVERIFY(!save_file_atomically(folder / "dangling.ini", "x", 0666));
        ::umask(umask_before);
        QCOMPARE(std::distance(std::filesystem::directory_iterator(folder), {}), 3);
    }

    // Another user looking into the folder while a file is saved never finds its bytes in a
    // file open to them: the temporary file has the final mode from its first byte. A big
    // file keeps the temporary one there long enough to be seen.
    void a_file_being_saved_is_never_open_to_others() {
        QTemporaryDir dir;
        const std::filesystem::path folder = dir.path().toStdString();
        const std::filesystem::path file = folder / "cookies.txt";
        const mode_t umask_before = ::umask(022);
        std::atomic<bool> saving{true};
        std::atomic<int> seen{0};
        std::atomic<unsigned> loosest{0};
        std::thread watcher([&] {
            while (saving) {
                std::error_code ec;
                for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
                    struct stat st {};
                    if (entry.path().extension() == ".tmp" && ::stat(entry.path().c_str(), &st) == 0) {
                        ++seen;
                        loosest = loosest | (st.st_mode & 077);
                    }
                }
            }
        });
        const std::string bytes(8 << 20, 'x');
        for (int i = 0; i < 3; ++i) {
            // A new file made owner-only; over an owner-only file whose bits are kept; over a
            // file loosened by hand that is made owner-only again.
            std::filesystem::remove(file);
            QVERIFY(save_file_atomically(file, bytes, 0600, 0600));
            QVERIFY(save_file_atomically(file, bytes, 0666));
            ::chmod(file.c_str(), 0644);
            QVERIFY(save_file_atomically(file, bytes, 0600, 0600));
        }
        saving = false;
        watcher.join();
        ::umask(umask_before);
        QVERIFY2(seen > 0, "the temporary file was never seen: this test proves nothing");
        QCOMPARE(loosest.load(), 0u);
    }

    // What an older program, or a person, left open to others in the data folder is made its
    // owner's alone, at any depth; a link and what it points to stay as they are.
    void the_data_folder_is_made_its_owners_alone() {
        QTemporaryDir dir;
        const std::filesystem::path root = dir.path().toStdString();
        const std::filesystem::path data = root / "data";
        std::filesystem::create_directories(data / "browser" / "cache");
        for (const char* name : {"pz.ini", "data.db", "browser/cache/entry", "own.txt"})
            std::ofstream(data / name) << "x";
        std::ofstream(root / "elsewhere.txt") << "x";
        std::filesystem::create_symlink(root / "elsewhere.txt", data / "link");
        const auto set = [&](const char* name, mode_t mode) { ::chmod((data / name).c_str(), mode); };
        const auto mode = [&](const std::filesystem::path& path) {
            struct stat st {};
            ::lstat(path.c_str(), &st);
            return st.st_mode & 07777;
        };
        ::chmod(data.c_str(), 0755);
        set("pz.ini", 0644);
        set("data.db", 0666);
        set("browser", 0775);
        set("browser/cache", 0700);
        set("browser/cache/entry", 0604);
        set("own.txt", 0600);
        ::chmod((root / "elsewhere.txt").c_str(), 0644);

        std::vector<std::string> narrowed;
        for (const std::filesystem::path& path : make_owner_only(data))
            narrowed.push_back(path.string());
        std::ranges::sort(narrowed);
        QCOMPARE(narrowed, (std::vector<std::string>{"", "browser", "browser/cache/entry", "data.db", "pz.ini"}));
        QCOMPARE(mode(data), mode_t(0700));
        QCOMPARE(mode(data / "pz.ini"), mode_t(0600));
        QCOMPARE(mode(data / "data.db"), mode_t(0600));
        QCOMPARE(mode(data / "browser"), mode_t(0700));
        QCOMPARE(mode(data / "browser" / "cache" / "entry"), mode_t(0600));
        QCOMPARE(mode(data / "own.txt"), mode_t(0600));
        QCOMPARE(mode(root / "elsewhere.txt"), mode_t(0644));
        QVERIFY(make_owner_only(data).empty());
    }

    // A small file is read whole, or it is told apart why not: nothing there, or something that
    // cannot be taken as the file. Nothing in the file's place makes a read wait.
    void small_files_are_read_whole_or_not_at_all_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("state");
        QTest::addColumn<QByteArray>("bytes");
        const auto read = static_cast<int>(FileState::Read), missing = static_cast<int>(FileState::Missing),
                   unreadable = static_cast<int>(FileState::Unreadable);
        QTest::newRow("a file") << "file" << read << QByteArray("0123456789");
        QTest::newRow("empty") << "empty" << read << QByteArray();
        QTest::newRow("a link to a file") << "link" << read << QByteArray("0123456789");
        QTest::newRow("missing") << "missing" << missing << QByteArray();
        QTest::newRow("in a missing folder") << "missing folder" << missing << QByteArray();
        QTest::newRow("below a file") << "below a file" << missing << QByteArray();
        QTest::newRow("a byte over the limit") << "too large" << unreadable << QByteArray();
        QTest::newRow("a folder") << "folder" << unreadable << QByteArray();
        QTest::newRow("a pipe nobody writes to") << "pipe" << unreadable << QByteArray();
        QTest::newRow("no permission") << "no permission" << unreadable << QByteArray();
    }
    void small_files_are_read_whole_or_not_at_all() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const std::filesystem::path folder = dir.path().toStdString();
        const std::filesystem::path ten = folder / "ten", eleven = folder / "eleven";
        std::ofstream(ten, std::ios::binary) << "0123456789";
        std::ofstream(eleven, std::ios::binary) << "0123456789A";
        std::ofstream(folder / "empty", std::ios::binary).flush();
        std::filesystem::create_symlink(ten, folder / "link");
        std::filesystem::create_directory(folder / "folder");
        QCOMPARE(::mkfifo((folder / "pipe").c_str(), 0600), 0);
        const std::map<QString, std::filesystem::path> paths{
            {QStringLiteral("file"), ten},
            {QStringLiteral("empty"), folder / "empty"},
            {QStringLiteral("link"), folder / "link"},
            {QStringLiteral("missing"), folder / "missing"},
            {QStringLiteral("missing folder"), folder / "missing" / "file"},
            {QStringLiteral("below a file"), ten / "file"},
            {QStringLiteral("too large"), eleven},
            {QStringLiteral("folder"), folder / "folder"},
            {QStringLiteral("pipe"), folder / "pipe"},
            {QStringLiteral("no permission"), ten},
        };
        ::chmod(ten.c_str(), kind == QStringLiteral("no permission") ? 0200 : 0600);
        const testsupport::OrdinaryUserFiles as_a_user(folder);
        const SmallFile got = read_small_file(paths.at(kind), 10);
        QTEST(static_cast<int>(got.state), "state");
        QTEST(QByteArray::fromStdString(got.bytes), "bytes");
    }

    // The program's JSON files: one object each, anything else as unreadable as a file that
    // cannot be opened; saved for their owner's eyes alone.
    void json_files_hold_one_object() {
        QTemporaryDir dir;
        const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / "a.json";
        QCOMPARE(read_json_file(file).state, FileState::Missing);
        const QJsonObject root{{QStringLiteral("merge_minutes"), 10}};
        QVERIFY(save_json_file(file, root, QJsonDocument::Compact));
        struct stat st {};
        QCOMPARE(::stat(file.c_str(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        const JsonFile read = read_json_file(file);
        QCOMPARE(read.state, FileState::Read);
        QCOMPARE(read.root, root);
        for (const char* text : {"[1,2]", "{ not json", ""}) {
            std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
            QCOMPARE(read_json_file(file).state, FileState::Unreadable);
            QVERIFY(read_json_file(file).root.isEmpty());
        }
    }

    void paced_wait_keeps_timers_running() {
        bool fired = false;
        QTimer::singleShot(20, [&] { fired = true; });
        QElapsedTimer t;
        t.start();
        QVERIFY(paced_wait(100));
        QVERIFY(fired);
        QVERIFY(t.elapsed() >= 100);
    }

    void wait_for_completion_and_limit() {
        auto done = std::make_shared<Completion>();
        std::thread worker([done] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            done->signal();
        });
        QCOMPARE(wait_for(done, std::chrono::milliseconds(2000)), WaitOutcome::Completed);
        worker.join();

        auto soon = std::make_shared<Completion>();
        std::thread quick([soon] { soon->signal(); });
        QCOMPARE(wait_for(soon, std::chrono::milliseconds(2000)), WaitOutcome::Completed);
        quick.join();

        auto never = std::make_shared<Completion>();
        QElapsedTimer t;
        t.start();
        QCOMPARE(wait_for(never, std::chrono::milliseconds(150)), WaitOutcome::TimedOut);
        QVERIFY(t.elapsed() >= 150);

        // A limit of 0 times out even when the work is already done.
        QCOMPARE(wait_for(done, std::chrono::milliseconds(0)), WaitOutcome::TimedOut);
    }

    // The alarm rings when its clock reaches the moment, however the clock got there: running,
    // set forward, or running on after it was set back while the timer ran.
    void clock_alarm_rings_at_its_moment() {
        testsupport::ManualClock manual({2024, 3, 5, 8, 4, 0, 0});
        int rings = 0;
        ClockAlarm alarm(manual, [&] { ++rings; });
        alarm.ring_at(manual.now_ms() + 60'000);
        QTest::qWait(50);
        manual.advance_ms(59'999);
        QTest::qWait(50);
        QCOMPARE(rings, 0);
        manual.advance_ms(1);
        // Never inside the jump itself.
        QCOMPARE(rings, 0);
        QTRY_COMPARE(rings, 1);
        QVERIFY(!alarm.moment());
        manual.advance_ms(120'000);
        QTest::qWait(50);
        QCOMPARE(rings, 1);

        // A moment already passed rings at the next pass of the event loop; a cancelled one never.
        alarm.ring_at(manual.now_ms() - 1);
        QCOMPARE(rings, 1);
        QTRY_COMPARE(rings, 2);
        alarm.ring_at(manual.now_ms() + 1000);
        alarm.cancel();
        manual.advance_ms(5000);
        QTest::qWait(50);
        QCOMPARE(rings, 2);

        // A wall clock set back by 200 ms without a word: the timer ends early and waits the rest.
        struct SettableClock final : Clock {
            std::atomic<std::int64_t> offset{0};
            std::int64_t now_ms() const override { return SystemClock().now_ms() + offset.load(); }
        } wall;
        QElapsedTimer waited;
        waited.start();
        ClockAlarm late(wall, [&] { ++rings; });
        late.ring_at(wall.now_ms() + 100);
        wall.offset = -200;
        QTRY_COMPARE(rings, 3);
        QVERIFY(waited.elapsed() >= 290);
    }

    // A wait of a second on the steady clock is a second, whatever is done to the wall clock
    // meanwhile: set back by a day, it would otherwise wait a day.
    void steady_alarm_ignores_the_wall_clock() {
        testsupport::ManualClock manual({2024, 3, 5, 8, 4, 0, 0});
        int rings = 0;
        ClockAlarm retry(manual, [&] { ++rings; }, ClockAlarm::Timeline::Steady);
        QElapsedTimer waited;
        waited.start();
        retry.ring_in(300);
        manual.set({2024, 3, 4, 8, 4, 0, 0});
        QTRY_COMPARE_WITH_TIMEOUT(rings, 1, 2000);
        QVERIFY(waited.elapsed() >= 290);
        // A step of the test's clock passes it at once.
        retry.ring_in(60'000);
        manual.advance_ms(60'000);
        QTRY_COMPARE_WITH_TIMEOUT(rings, 2, 1000);
    }

    void limits_beyond_the_timer_range_still_wait() {
        // A timer takes at most about 24.8 days; a limit past that must neither be refused by the
        // timer (and never wake) nor overflow into a deadline in the past.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        for (const auto limit : {std::chrono::milliseconds(std::chrono::hours(24 * 30)), std::chrono::milliseconds::max()}) {
            auto done = std::make_shared<Completion>();
            QTimer::singleShot(30, [done] { done->signal(); });
            QCOMPARE(wait_for(done, limit), WaitOutcome::Completed);
        }
        auto never = std::make_shared<Completion>();
        QCOMPARE(wait_for(never, std::chrono::milliseconds::min()), WaitOutcome::TimedOut);
    }

    void nested_wait_finishes_first() {
        auto outer = std::make_shared<Completion>();
        auto inner = std::make_shared<Completion>();
        QStringList order;
        QTimer::singleShot(10, [&] {
            QTimer::singleShot(10, [&] { outer->signal(); });
            QTimer::singleShot(50, [&] { inner->signal(); });
            wait_for(inner, std::chrono::milliseconds(2000));
            order << QStringLiteral("inner");
        });
        QCOMPARE(wait_for(outer, std::chrono::milliseconds(2000)), WaitOutcome::Completed);
        order << QStringLiteral("outer");
        QCOMPARE(order, (QStringList{QStringLiteral("inner"), QStringLiteral("outer")}));
    }
};

QTEST_GUILESS_MAIN(CommonTests)
#include "common_tests.moc"
