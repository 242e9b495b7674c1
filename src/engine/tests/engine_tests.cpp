#include "common/clock.h"
#include "common/log.h"
#include "common/text.h"
#include "engine/due_nodes.h"
#include "engine/fired_nodes.h"
#include "engine/node_minutes.h"
#include "engine/refresh_run.h"
#include "engine/refresher.h"
#include "engine/run_record.h"
#include "engine/run_timing.h"
#include "engine/run_view.h"
#include "engine/send_ledger.h"
#include "engine/selection.h"
#include "store/plan_store.h"
#include "store/settings.h"
#include "testsupport/clocks.h"
#include "testsupport/scripted_refresher.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <vector>

using common::LocalTime;
using common::Plan;
using Ids = std::vector<std::string>;
using State = engine::RefreshRun::State;

namespace engine {

// Asks the run for a change of state as a fault in it would.
struct TransitionProbe {
    static void enter(RefreshRun& run, RefreshRun::State to) { run.enter(to); }
};

} // namespace engine

namespace {

constexpr LocalTime k0805{2024, 3, 5, 8, 5, 0};
const std::string kToday = "2024年3月5日";

// The main window as the run sees it: two panes, the plan list's count cells, the log.
class FakeView final : public engine::RunView {
public:
    std::string log;
    std::vector<std::string> run_states;
    std::vector<long long> totals;
    std::map<std::string, std::vector<long long>> cells; // plan -> counts written into column 3
    std::vector<bool> running;
    int signed_out_told = 0;
    std::vector<std::string> refusals;

    void show_run_state(const std::string& text) override { run_states.push_back(text); }
    void show_today_total(long long total) override { totals.push_back(total); }
    void show_plan_today(const std::string& nick, long long count) override { cells[nick].push_back(count); }
    void show_running(bool on) override { running.push_back(on); }
    void tell_signed_out() override { ++signed_out_told; }
    void tell_refused(const std::string& line) override { refusals.push_back(line); }
};

Plan plan(const std::string& nick, const std::string& sort, const std::string& ids, const std::string& num = {},
          const std::string& times = "08:05") {
    Plan p;
    p.nick = nick;
    p.id = ids;
    p.times = times;
    p.sort = sort;
    p.num = num;
    return p;
}

// A real store on a temporary file, the doubles and a clock standing at 08:05:00.
struct Fixture {
    QTemporaryDir dir;
    store::PlanStore store;
    testsupport::ManualClock clock{k0805};
    FakeView view;
    testsupport::ScriptedRefresher refresher;
    common::Log log{clock};
    engine::RunTiming timing;
    engine::RefreshRun loop{{clock, store, refresher, view, log, [this] { return timing; }}};

    Fixture() {
        if (!store.open(dir.path().toStdString() + "/data/data.db"))
            qFatal("the test database did not open");
        QObject::connect(&log, &common::Log::line_appended, [this](const std::string& line) { view.log += line; });
    }
    void add(const Plan& p) { QVERIFY(store.save_plan(p)); }
    // Lets the event loop run until the run has nothing to send.
    void settle() {
        QTest::qWait(1);
        QTRY_VERIFY_WITH_TIMEOUT(!loop.busy(), 10000);
    }
    // Starts a run, lets it send what is due, and stops it.
    void run() {
        loop.start();
        settle();
        loop.stop();
    }
    // Moves the clock to `t` and lets the run do what is due then.
    void at(const LocalTime& t) {
        clock.set(t);
        settle();
    }
    // Another run over the same parts, keeping its record in the data folder as the program's does.
    std::filesystem::path record_file() const { return dir.path().toStdString() + "/data/run_record.txt"; }
    std::unique_ptr<engine::RefreshRun> run_with_record() {
        return std::make_unique<engine::RefreshRun>(
            engine::RefreshRun::Deps{clock, store, refresher, view, log, [this] { return timing; }, record_file()});
    }
    std::string next_wake() const {
        const auto wake = loop.next_wake_ms();
        if (!wake)
            return "none";
        const LocalTime t = common::to_local(*wake);
        return std::to_string(t.day) + " " + std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" +
               std::to_string(t.second);
    }
};

std::string line(const std::string& time, const std::string& message) { return time + "  " + message + "\r\n"; }

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Lets the event loop run until `run` has nothing to send.
void settle(const engine::RefreshRun& run) {
    QTest::qWait(1);
    QTRY_VERIFY_WITH_TIMEOUT(!run.busy(), 10000);
}

// The program ends the ordinary way (the run goes with it), or is killed: then nothing of it
// runs any more, and its record stays as its last write left it.
void end_program(std::unique_ptr<engine::RefreshRun>& run, const std::filesystem::path& record, bool killed) {
    const std::string left = read_file(record);
    run.reset();
    if (killed)
        write_file(record, left);
}

std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

// What a day's total and a plan's count read.
long long total_on(store::PlanStore& store, const std::string& day) { return store.read_today_total(day); }


// A moment of 2024 written "6/5 08:05" or "6/5 08:05:30", in the machine's local time; months
// without a change of clocks in most places.
std::int64_t moment(const QString& text) {
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(text.toUtf8().constData(), "%d/%d %d:%d:%d", &month, &day, &hour, &minute, &second) < 4)
        qFatal("not a moment: %s", qPrintable(text));
    return common::from_local({2024, month, day, hour, minute, second, 0});
}

std::string moment_text(std::int64_t ms) {
    const LocalTime t = common::to_local(ms);
    return std::to_string(t.month) + "/" + std::to_string(t.day) + " " + common::hh_mm(t);
}

// "6/5 08:00,6/5 08:05"; many as "first…last (count)".
std::string moments_text(const std::vector<std::int64_t>& nodes) {
    if (nodes.size() > 3)
        return moment_text(nodes.front()) + "…" + moment_text(nodes.back()) + " (" + std::to_string(nodes.size()) + ")";
    std::string text;
    for (const std::int64_t node : nodes)
        text += (text.empty() ? "" : ",") + moment_text(node);
    return text;
}

// What a check found, in one line: each due plan in the plan list's order, the order they fire
// in, the first minute the check covered and the next node.
std::string due_text(const engine::DueNodes& due) {
    std::string plans, order;
    for (const engine::DuePlan& plan : due.plans) {
        plans += (plans.empty() ? "" : "; ") + plan.nick;
        if (!plan.missed.empty())
            plans += " missed " + moments_text(plan.missed);
        if (!plan.in_time.empty())
            plans += " due " + moments_text(plan.in_time);
    }
    for (const engine::DuePlan& plan : engine::in_firing_order(due.plans))
        order += (order.empty() ? "" : ",") + plan.nick;
    return (plans.empty() ? "nothing due" : plans + " | order " + order) + " | from " + moment_text(due.from) +
           (due.passed_over ? " passed over" : "") + " | next " + (due.next_node ? moment_text(*due.next_node) : "none");
}
} // namespace

class EngineTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void select_ids_data() {
        QTest::addColumn<QString>("sort");
        QTest::addColumn<QString>("ids");
        QTest::addColumn<QString>("num");
        QTest::addColumn<QString>("progress");
        QTest::addColumn<QString>("selected");
        QTest::newRow("fixed point takes every ID in stored order") << "1" << "b,a,,b," << "9" << "b" << "b,a,b";
        QTest::newRow("fixed point, no IDs") << "1" << "" << "" << "" << "";
        QTest::newRow("no mode") << "0" << "a,b" << "1" << "" << "";
        QTest::newRow("unknown mode") << " 2" << "a,b" << "1" << "" << "";
        QTest::newRow("rotation, no IDs") << "2" << "" << "3" << "" << "";
        QTest::newRow("first batch") << "2" << "a,b,c,d,e" << "2" << "" << "a,b";
        QTest::newRow("past the end takes A1") << "2" << "A1,A2,A3" << "5" << "" << "A1,A2,A3,A1,A1";
        QTest::newRow("next batch") << "2" << "a,b,c,d,e" << "2" << "b" << "c,d";
        QTest::newRow("batch wraps") << "2" << "a,b,c,d,e" << "2" << "d" << "e,a";
        QTest::newRow("short rest then from the start") << "2" << "a,b,c,d,e" << "3" << "d" << "e,a,b";
        QTest::newRow("progress is the last ID") << "2" << "a,b,c" << "4" << "c" << "a,b,c,a";
        QTest::newRow("progress not in the list") << "2" << "a,b,c" << "2" << "x" << "a,b";
        QTest::newRow("progress twice") << "2" << "a,x,b,x,c" << "2" << "x" << "b,c";
        QTest::newRow("whole IDs only") << "2" << "1,11,111" << "1" << "11" << "111";
        QTest::newRow("size 0 after a found progress") << "2" << "a,b,c" << "0" << "a" << "b";
        QTest::newRow("negative size after a found progress") << "2" << "a,b,c" << "-1" << "a" << "b";
        QTest::newRow("size at the bottom of the range after a found progress")
            << "2" << "a,b,c" << "-9223372036854775808" << "a" << "b";
        QTest::newRow("size at the bottom of the range, no progress") << "2" << "a,b,c" << "-9223372036854775808" << "" << "";
        QTest::newRow("size empty") << "2" << "a,b" << "" << "" << "";
        QTest::newRow("size 0") << "2" << "a,b" << "0" << "" << "";
        QTest::newRow("size read from leading digits") << "2" << "a,b,c" << " 2x" << "" << "a,b";
        QTest::newRow("final comma adds no ID") << "2" << "a,b," << "3" << "" << "a,b,a";
        QTest::newRow("an empty item between commas is no ID") << "2" << "a,,b" << "3" << "" << "a,b,a";
        QTest::newRow("blanks around IDs are dropped") << "1" << " 6401 , 6402\u3000" << "" << "" << "6401,6402";
        QTest::newRow("blanks around IDs in rotation") << "2" << " a , b ,c" << "2" << "" << "a,b";
        QTest::newRow("a progress stored with blanks") << "2" << "a,b,c" << "1" << " a " << "b";
    }
    void select_ids() {
        QFETCH(QString, sort);
        QFETCH(QString, ids);
        QFETCH(QString, num);
        QFETCH(QString, progress);
        QFETCH(QString, selected);
        Plan p = plan("p", sort.toStdString(), ids.toStdString(), num.toStdString());
        p.progress = progress.toStdString();
        QCOMPARE(QString::fromStdString(engine::select_ids(p)), selected);
    }

    void huge_batch_size_is_bounded() {
        const std::string batch = engine::select_ids(plan("p", "2", "a,b", "99999999999999"));
        QCOMPARE(std::count(batch.begin(), batch.end(), ',') + 1, engine::kMaxBatchRepeats);
        QVERIFY(batch.starts_with("a,b,a,a,"));
    }

    void rotation_goes_round() {
        Plan p = plan("p", "2", "a,b,c,d,e", "2");
        std::vector<std::string> batches;
        for (int i = 0; i < 4; ++i) {
            batches.push_back(engine::select_ids(p));
            p.progress = engine::progress_of(batches.back());
        }
        QCOMPARE(batches, (std::vector<std::string>{"a,b", "c,d", "e,a", "b,c"}));
    }

    void progress_of_data() {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("progress");
        QTest::newRow("last of two") << "c,d" << "d";
        QTest::newRow("single ID") << "a" << "a";
        QTest::newRow("empty last ID") << "a," << "";
        QTest::newRow("hash inside an ID ends the walk") << "x,b#c,d" << "b";
    }
    void progress_of() {
        QFETCH(QString, selection);
        QFETCH(QString, progress);
        QCOMPARE(QString::fromStdString(engine::progress_of(selection.toStdString())), progress);
    }

    // A plan is due at every minute whose "HH:MM" stands anywhere in its time-node text.
    void node_minutes_data() {
        QTest::addColumn<QString>("times");
        QTest::addColumn<QList<int>>("minutes");
        QTest::newRow("generated") << "07:00,08:05,23:59" << QList<int>{420, 485, 1439};
        QTest::newRow("hour always two digits") << "8:05,18:05" << QList<int>{1085};
        QTest::newRow("overlapping") << "08:05:30" << QList<int>{485, 330};
        QTest::newRow("out of range") << "24:10,08:60,99:99" << QList<int>{};
        QTest::newRow("typed loosely") << "早班08:05 晚 18:30；" << QList<int>{485, 1110};
        QTest::newRow("empty") << "" << QList<int>{};
    }
    void node_minutes() {
        QFETCH(QString, times);
        QFETCH(QList<int>, minutes);
        const engine::NodeMinutes nodes(times.toStdString());
        QList<int> found;
        for (int m = nodes.next_from(0); m != -1; m = nodes.next_from(m + 1))
            found << m;
        std::sort(minutes.begin(), minutes.end());
        QCOMPARE(found, minutes);
        QCOMPARE(nodes.empty(), minutes.isEmpty());
    }

    // The memory never forgets a node the clock can come back to in practice: a month of days is
    // held, and the oldest go only after that, never one within two days of the clock's date.
    void fired_nodes_remember_a_month() {
        engine::FiredNodes fired;
        const LocalTime april{2024, 4, 30, 12, 0, 0};
        for (int day = 1; day <= 31; ++day)
            fired.remember("早班", {2024, 3, day, 8, 5, 0}, april);
        QCOMPARE(fired.size(), std::size_t(31));
        QVERIFY(fired.has_fired("早班", {2024, 3, 1, 8, 5, 30}));
        QVERIFY(!fired.has_fired("早班", {2024, 3, 31, 8, 6, 0}));
        for (int day = 1; day <= 30; ++day)
            fired.remember("早班", {2024, 4, day, 8, 5, 0}, april);
        QCOMPARE(fired.size(), std::size_t(engine::FiredNodes::kDaysHeld));
        QVERIFY(!fired.has_fired("早班", {2024, 3, 1, 8, 5, 0}));
        QVERIFY(fired.has_fired("早班", {2024, 4, 30, 8, 5, 0}));
        // The clock set back by months: its days are never the ones that go.
        const LocalTime january{2024, 1, 10, 12, 0, 0};
        fired.remember("早班", {2024, 1, 9, 8, 5, 0}, january);
        fired.remember("早班", {2024, 1, 10, 8, 5, 0}, january);
        QVERIFY(fired.has_fired("早班", {2024, 1, 9, 8, 5, 0}));
        QVERIFY(fired.has_fired("早班", {2024, 1, 10, 8, 5, 0}));
        // A name that is another plan's name plus a time does not hide that plan's node.
        fired.remember("x08:05", {2024, 4, 30, 8, 5, 0}, april);
        QVERIFY(!fired.has_fired("x", {2024, 4, 30, 8, 5, 0}));
    }

    // Which plans are due between the first unchecked minute and now, and what lateness makes of
    // each node. Plans are "name=times" rows in the plan list's order, fired nodes "name M/D HH:MM",
    // each separated by ";".
    void due_nodes_data() {
        QTest::addColumn<QString>("plans");
        QTest::addColumn<QString>("fired");
        QTest::addColumn<QString>("first_unchecked");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("due");
        QTest::newRow("same minute") << "早班=08:05,09:00" << "" << "6/5 08:05" << "6/5 08:05:30"
                                     << "早班 due 6/5 08:05 | order 早班 | from 6/5 08:05 | next 6/5 09:00";
        QTest::newRow("late within 30 minutes, to the second")
            << "早班=08:04,08:05,08:30" << "" << "6/5 08:00" << "6/5 08:35"
            << "早班 missed 6/5 08:04 due 6/5 08:05,6/5 08:30 | order 早班 | from 6/5 08:00 | next 6/6 08:04";
        QTest::newRow("more than 30 minutes late") << "早班=07:00" << "" << "6/5 06:00" << "6/5 08:00"
                                                   << "早班 missed 6/5 07:00 | order 早班 | from 6/5 06:00 | next 6/6 07:00";
        QTest::newRow("fired nodes are not due again")
            << "早班=08:00,08:05" << "早班 6/5 08:00" << "6/5 07:00" << "6/5 08:10"
            << "早班 due 6/5 08:05 | order 早班 | from 6/5 07:00 | next 6/6 08:00";
        QTest::newRow("across midnight") << "夜班=23:59,00:00" << "" << "6/5 23:58" << "6/6 00:01"
                                         << "夜班 due 6/5 23:59,6/6 00:00 | order 夜班 | from 6/5 23:58 | next 6/6 23:59";
        QTest::newRow("clock set back within the day")
            << "早班=07:59,08:00,09:00" << "" << "6/5 10:00" << "6/5 08:00:20"
            << "早班 due 6/5 08:00 | order 早班 | from 6/5 08:00 | next 6/5 09:00";
        QTest::newRow("clock set back across days")
            << "早班=08:00;晚班=08:00" << "早班 6/4 08:00" << "6/6 10:00" << "6/4 08:00:30"
            << "晚班 due 6/4 08:00 | order 晚班 | from 6/4 08:00 | next 6/5 08:00";
        QTest::newRow("forward jump past the look-back limit")
            << "早班=08:00" << "" << "6/1 08:00" << "7/20 08:00:30"
            << "早班 missed 6/19 08:00…7/19 08:00 (31) due 7/20 08:00 | order 早班 | from 6/19 08:00 passed over | next 7/21 08:00";
        QTest::newRow("plans without nodes") << "空=;松=8:05 18:5;早班=08:05" << "" << "6/5 08:00"
                                             << "6/5 08:05" << "早班 due 6/5 08:05 | order 早班 | from 6/5 08:00 | next 6/6 08:05";
        QTest::newRow("no plan has a node") << "空=" << "" << "6/5 08:00" << "6/5 08:05"
                                            << "nothing due | from 6/5 08:00 | next none";
        QTest::newRow("a name on two rows is its first row's plan")
            << "早班=08:05;早班=08:00,09:00" << "" << "6/5 08:00" << "6/5 08:05"
            << "早班 due 6/5 08:05 | order 早班 | from 6/5 08:00 | next 6/6 08:05";
        QTest::newRow("earliest node first, then the plan list's order")
            << "乙=08:05;甲=08:00;丙=08:00" << "" << "6/5 07:59" << "6/5 08:06"
            << "乙 due 6/5 08:05; 甲 due 6/5 08:00; 丙 due 6/5 08:00 | order 甲,丙,乙 | from 6/5 07:59 | next 6/6 08:00";
    }
    void due_nodes() {
        QFETCH(QString, plans);
        QFETCH(QString, fired);
        QFETCH(QString, first_unchecked);
        QFETCH(QString, now);
        std::vector<engine::PlanTimes> rows;
        for (const QString& row : plans.split(u';', Qt::SkipEmptyParts))
            rows.push_back({row.section(u'=', 0, 0).toStdString(), row.section(u'=', 1).toStdString()});
        engine::FiredNodes memory;
        for (const QString& node : fired.split(u';', Qt::SkipEmptyParts))
            memory.remember(node.section(u' ', 0, 0).toStdString(), common::to_local(moment(node.section(u' ', 1))),
                            common::to_local(moment(now)));
        const engine::DueNodes due = engine::due_nodes(rows, moment(first_unchecked), moment(now), memory);
        QTEST(QString::fromStdString(due_text(due)), "due");
    }

    // The run's timing as the file holds it: the defaults for what is missing or not a number,
    // the nearest allowed value for what is out of range.
    void run_timing_reads_what_the_file_holds_data() {
        QTest::addColumn<QString>("keepalive");
        QTest::addColumn<QString>("autoresume");
        QTest::addColumn<QString>("randomdelay");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<bool>("resumes");
        QTest::addColumn<int>("seconds");
        QTest::newRow("missing") << QString() << QString() << QString() << 20 << true << 0;
        QTest::newRow("set") << "45" << "0" << "12" << 45 << false << 12;
        QTest::newRow("off") << "0" << "1" << "0" << 0 << true << 0;
        QTest::newRow("not numbers") << "twenty" << "no" << "5s" << 20 << true << 0;
        QTest::newRow("out of range") << "-3" << "1" << "51" << 0 << true << 50;
        QTest::newRow("huge") << "99999999999999999999" << "1" << "99999" << 20 << true << 50;
    }
    void run_timing_reads_what_the_file_holds() {
        QFETCH(QString, keepalive);
        QFETCH(QString, autoresume);
        QFETCH(QString, randomdelay);
        QTemporaryDir dir;
        const store::SettingsFile settings(std::filesystem::path(dir.path().toStdString()) / "pz.ini");
        for (const auto& [key, value] : {std::pair{"keepalive", keepalive}, {"autoresume", autoresume}, {"randomdelay", randomdelay}})
            if (!value.isNull())
                QVERIFY(settings.write("运行", key, value.toStdString()));
        const engine::RunTiming timing = engine::read_run_timing(settings);
        QTEST(timing.keep_alive_minutes, "minutes");
        QTEST(timing.resume_after_sign_in, "resumes");
        QTEST(timing.random_delay_seconds, "seconds");
        // What is written reads back as it was.
        QVERIFY(engine::write_run_timing(settings, timing));
        QCOMPARE(engine::read_run_timing(settings), timing);
    }

    void due_plan_refreshes_logs_and_counts() {
        Fixture f;
        f.add(plan("早班", "1", "101,102"));
        f.add(plan("晚班", "1", "201", "", "18:05"));
        // Yesterday's seven successes do not carry over.
        for (int i = 0; i < 7; ++i)
            f.store.set_today_plan_count("早班", "2024年3月4日");
        f.loop.start();
        f.settle();

        QCOMPARE(f.view.log, line("08:05:00", "早班 符合时间节点") + line("08:05:00", "早班 正在刷新") +
                                 line("08:05:00", "早班 101  成功") + line("08:05:00", "早班 102  成功"));
        QCOMPARE(f.refresher.calls, (Ids{"101", "102"}));
        QCOMPARE(f.view.totals, (std::vector<long long>{1, 2}));
        QCOMPARE(f.view.cells["早班"], (std::vector<long long>{1, 2}));
        QVERIFY(!f.view.cells.contains("晚班"));
        const Plan stored = f.store.load_plan_by_name("早班");
        QCOMPARE(stored.progress, std::string("102"));
        QCOMPARE(stored.today, std::string("2"));
        QCOMPARE(stored.date1, kToday);
        QCOMPARE(total_on(f.store, kToday), 2LL);

        // It sleeps until the next node of the list, and shows its time while running.
        QVERIFY(f.loop.running());
        QCOMPARE(f.next_wake(), std::string("5 18:5:0"));
        f.loop.show_status();
        QCOMPARE(f.view.run_states.back(), std::string("任务执行中 8时5分0秒"));
        f.loop.stop();
        QVERIFY(!f.loop.running());
        QCOMPARE(f.view.run_states.back(), std::string("任务已经停止"));
        QCOMPARE(f.view.running, (std::vector<bool>{true, false}));
        QCOMPARE(f.next_wake(), std::string("none"));
        // A stop while idle changes nothing.
        const std::size_t states = f.view.run_states.size();
        f.loop.stop();
        QCOMPARE(f.view.run_states.size(), states);
    }

    void failed_refresh_is_retried_once_after_a_second() {
        Fixture f;
        f.add(plan("早班", "1", "1,2,3"));
        std::map<std::string, std::vector<std::string>> outcomes = {
            {"1", {"已刷新过"}}, {"2", {"已刷新过", "今日刷新次数已用完"}}, {"3", {" ", " "}}};
        f.refresher.script = [&](const std::string& id) {
            auto& left = outcomes[id];
            if (left.empty())
                return std::string();
            std::string outcome = left.front();
            left.erase(left.begin());
            return outcome;
        };
        // Each request takes the clock on by a second. A listing's line is written once the next
        // listing has gone out.
        f.refresher.during = [&](const std::string&) { f.clock.advance_ms(1000); };
        f.run();

        QCOMPARE(f.view.log, line("08:05:00", "早班 符合时间节点") + line("08:05:00", "早班 正在刷新") +
                                 line("08:05:03", "早班 1  成功") + line("08:05:05", "早班 2  今日刷新次数已用完") +
                                 line("08:05:06", "早班 3   "));
        QCOMPARE(f.refresher.calls, (Ids{"1", "1", "2", "2", "3", "3"}));
        for (std::size_t retry : {1, 3, 5})
            QVERIFY(f.refresher.call_ms[retry] - f.refresher.call_ms[retry - 1] >= 990);
        QCOMPARE(f.view.totals, std::vector<long long>{1});
        QCOMPARE(f.store.load_plan_by_name("早班").progress, std::string("3"));
    }

    void empty_selection_and_rotation_across_runs() {
        Fixture f;
        f.add(plan("空", "2", "a,b", "0", "08:05,08:06"));
        f.add(plan("轮换", "2", "a,b,c,d,e", "2", "08:05,08:06"));
        f.run();
        QCOMPARE(f.view.log, line("08:05:00", "空 符合时间节点") + line("08:05:00", "空 未取到需要刷新的id") +
                                 line("08:05:00", "轮换 符合时间节点") + line("08:05:00", "轮换 正在刷新") +
                                 line("08:05:00", "轮换 a  成功") + line("08:05:00", "轮换 b  成功"));
        QVERIFY(f.store.load_plan_by_name("空").progress.empty());

        // Stop and start within the same minute fires nothing again.
        f.view.log.clear();
        f.run();
        QVERIFY(f.view.log.empty());

        f.clock.set({2024, 3, 5, 8, 6, 0});
        f.run();
        QCOMPARE(f.refresher.calls, (Ids{"a", "b", "c", "d"}));
        QCOMPARE(f.store.load_plan_by_name("轮换").progress, std::string("d"));
    }

    void stop_during_a_firing_ends_after_the_current_plan() {
        Fixture f;
        f.add(plan("上", "1", "1,2"));
        f.add(plan("下", "1", "3"));
        f.refresher.during = [&](const std::string& id) {
            if (id == "1")
                f.loop.stop();
        };
        f.loop.start();
        f.settle();
        QCOMPARE(f.refresher.calls, (Ids{"1", "2"}));
        QCOMPARE(f.store.load_plan_by_name("上").progress, std::string("2"));
        QVERIFY(!f.loop.running());
        QCOMPARE(f.view.run_states.back(), std::string("任务已经停止"));
        QCOMPARE(f.view.running, (std::vector<bool>{true, false}));

        // The lower plan was never sent, so its node is still open in this minute.
        f.refresher.during = nullptr;
        f.run();
        QCOMPARE(f.refresher.calls, (Ids{"1", "2", "3"}));
    }

    // A node whose minute passed while another plan was sent fires once, late, and says so;
    // more than 30 minutes late it is only logged as missed.
    void a_slow_plan_makes_the_next_one_late_data() {
        QTest::addColumn<LocalTime>("slow_until");
        QTest::addColumn<QString>("lower_line");
        QTest::addColumn<bool>("lower_sent");
        QTest::newRow("within its minute") << LocalTime{2024, 3, 5, 8, 5, 40} << "08:05:40  下 符合时间节点" << true;
        QTest::newRow("a minute late") << LocalTime{2024, 3, 5, 8, 6, 30}
                                       << "08:06:30  下 符合时间节点 08:05（迟到 1 分钟补发）" << true;
        QTest::newRow("thirty minutes late") << LocalTime{2024, 3, 5, 8, 35, 0}
                                             << "08:35:00  下 符合时间节点 08:05（迟到 30 分钟补发）" << true;
        QTest::newRow("more than thirty") << LocalTime{2024, 3, 5, 8, 35, 1}
                                          << "08:35:01  下 错过时间节点 08:05（迟到超过 30 分钟，不再刷新）" << false;
    }
    void a_slow_plan_makes_the_next_one_late() {
        QFETCH(LocalTime, slow_until);
        QFETCH(QString, lower_line);
        QFETCH(bool, lower_sent);
        Fixture f;
        f.add(plan("上", "1", "1"));
        f.add(plan("下", "1", "2"));
        f.refresher.during = [&](const std::string& id) {
            if (id == "1")
                f.clock.set(slow_until);
        };
        f.loop.start();
        f.settle();
        QCOMPARE(f.refresher.calls, lower_sent ? (Ids{"1", "2"}) : (Ids{"1"}));
        QVERIFY(f.view.log.find(lower_line.toStdString() + "\r\n") != std::string::npos);
        // Once: a new check finds nothing more to send.
        Q_EMIT f.store.plans_changed();
        f.settle();
        QCOMPARE(f.refresher.calls.size(), lower_sent ? 2u : 1u);
    }

    void several_late_nodes_of_a_plan_give_one_firing() {
        Fixture f;
        f.add(plan("慢", "1", "s"));
        f.add(plan("甲", "1", "a", "", "08:06,08:07,08:08"));
        f.refresher.during = [&](const std::string& id) {
            if (id == "s")
                f.clock.set({2024, 3, 5, 8, 7, 30});
        };
        f.loop.start();
        f.settle();
        QCOMPARE(f.refresher.calls, (Ids{"s", "a"}));
        QVERIFY(f.view.log.find("08:07:30  甲 符合时间节点（含迟到的 08:06）\r\n") != std::string::npos);
        QCOMPARE(f.next_wake(), std::string("5 8:8:0"));

        // Asleep across two nodes: one firing names both.
        f.refresher.during = nullptr;
        f.clock.set({2024, 3, 5, 8, 9, 10});
        f.settle();
        QCOMPARE(f.refresher.calls, (Ids{"s", "a", "a"}));
        QVERIFY(f.view.log.ends_with("08:09:10  甲 a  成功\r\n"));
        QVERIFY(f.view.log.find("08:09:10  甲 符合时间节点 08:08（迟到 1 分钟补发）\r\n") != std::string::npos);
    }

    // The run sleeps until the minute of the next node; nothing before it wakes it but a change
    // of plans, which fires a node of the current minute at once.
    void sleeps_until_the_next_node_or_a_change_of_plans() {
        Fixture f;
        f.add(plan("九点", "1", "9", "", "09:00"));
        f.loop.start();
        f.settle();
        QCOMPARE(f.next_wake(), std::string("5 9:0:0"));
        QVERIFY(f.refresher.calls.empty());

        // Saved while the run waits (an editor left open): at once in its minute, or the next
        // wake-up comes sooner.
        f.add(plan("此刻", "1", "now", "", "08:05"));
        f.settle();
        QCOMPARE(f.refresher.calls, Ids{"now"});
        f.add(plan("八点半", "1", "830", "", "08:30"));
        QTRY_COMPARE(f.next_wake(), std::string("5 8:30:0"));

        f.at({2024, 3, 5, 8, 29, 59});
        QCOMPARE(f.refresher.calls.size(), 1u);
        f.at({2024, 3, 5, 8, 30, 0});
        QCOMPARE(f.refresher.calls, (Ids{"now", "830"}));
        f.at({2024, 3, 5, 9, 0, 0});
        QCOMPARE(f.refresher.calls, (Ids{"now", "830", "9"}));
        // Tomorrow's first node.
        QCOMPARE(f.next_wake(), std::string("6 8:5:0"));
        // A deleted plan is not fired at its node.
        f.store.delete_plan("此刻");
        f.store.delete_plan("八点半");
        QTRY_COMPARE(f.next_wake(), std::string("6 9:0:0"));
        f.loop.stop();
    }

    void nodes_before_the_start_are_not_caught_up() {
        Fixture f;
        f.clock.set({2024, 3, 5, 8, 10, 0});
        f.add(plan("早班", "1", "1"));
        f.run();
        QVERIFY(f.view.log.empty());
        QVERIFY(f.refresher.calls.empty());
    }

    // Across midnight each day's nodes fire once and count for the day of the success; a clock
    // set back fires nothing twice.
    void midnight_and_clock_steps() {
        Fixture f;
        f.clock.set({2024, 3, 5, 23, 59, 0});
        f.add(plan("夜", "1", "n", "", "23:59,00:00,00:01"));
        f.loop.start();
        f.settle();
        f.at({2024, 3, 6, 0, 0, 0});
        QCOMPARE(f.refresher.calls, (Ids{"n", "n"}));
        QCOMPARE(total_on(f.store, "2024年3月5日"), 1LL);
        QCOMPARE(total_on(f.store, "2024年3月6日"), 1LL);
        QCOMPARE(f.store.load_plan_by_name("夜").today, std::string("1"));

        // Set back over midnight, and forward again: nothing fires twice.
        f.at({2024, 3, 5, 23, 58, 30});
        f.at({2024, 3, 5, 23, 59, 0});
        f.at({2024, 3, 6, 0, 0, 30});
        QCOMPARE(f.refresher.calls.size(), 2u);
        f.at({2024, 3, 6, 0, 1, 0});
        QCOMPARE(f.refresher.calls.size(), 3u);

        // A late node of yesterday fires after midnight and counts for the new day.
        f.loop.stop();
        f.view.log.clear();
        f.clock.set({2024, 3, 6, 23, 59, 0});
        f.refresher.during = [&](const std::string&) {
            f.clock.set({2024, 3, 7, 0, 0, 20});
            f.refresher.during = nullptr;
        };
        f.add(plan("后", "1", "m", "", "23:59"));
        f.loop.start();
        f.settle();
        // 夜 at 23:59, 后 late for 23:59, then 夜 at 00:00.
        QCOMPARE(f.refresher.calls, (Ids{"n", "n", "n", "n", "m", "n"}));
        QVERIFY(f.view.log.find("00:00:20  后 符合时间节点 3月6日23:59（迟到 1 分钟补发）\r\n") != std::string::npos);
        // Every success counts for the day it came on: the answer to 23:59 came after midnight.
        QCOMPARE(total_on(f.store, "2024年3月6日"), 2LL);
        QCOMPARE(total_on(f.store, "2024年3月7日"), 3LL);
        f.loop.stop();
    }

    void the_agent_id_is_read_before_anything_is_sent_data() {
        QTest::addColumn<int>("read");
        QTest::addColumn<QString>("lines");
        QTest::addColumn<bool>("sent");
        QTest::newRow("found") << int(engine::AgentIdRead::Found) << "08:05:00  已读取经纪人ID\r\n" << true;
        // A signed-out answer names the node it leaves unsent, and the run stops.
        QTest::newRow("signed out") << int(engine::AgentIdRead::SignedOut)
                                    << "08:05:00  读取经纪人ID：未登录账号\r\n"
                                       "08:05:00  早班 未刷新时间节点 08:05（未登录账号）\r\n"
                                    << false;
        // Never sent with an empty agent ID: the node waits for it.
        QTest::newRow("no answer") << int(engine::AgentIdRead::NoAnswer)
                                   << "08:05:00  未能读取经纪人ID，下次刷新前再读\r\n"
                                      "08:05:00  早班 暂缓时间节点 08:05（未取得经纪人ID，取得后补发）\r\n"
                                   << false;
    }
    void the_agent_id_is_read_before_anything_is_sent() {
        QFETCH(int, read);
        QFETCH(QString, lines);
        QFETCH(bool, sent);
        Fixture f;
        f.add(plan("早班", "1", "1"));
        f.refresher.agent_id_known = false;
        f.refresher.agent_id_answer = engine::AgentIdRead(read);
        f.loop.start();
        f.settle();
        QVERIFY(f.view.log.starts_with(lines.toStdString()));
        QCOMPARE(f.refresher.calls, sent ? Ids{"1"} : Ids{});
        const bool signed_out = read == int(engine::AgentIdRead::SignedOut);
        QCOMPARE(f.loop.running(), !signed_out);
        QCOMPARE(f.view.signed_out_told, signed_out ? 1 : 0);
        QCOMPARE(f.refresher.agent_id_reads, 1);
        f.loop.stop();
    }

    // A node that could not get the agent ID goes out once the ID is read (tried again a minute
    // later, or at once for a new node), under the usual 30-minute rule.
    void a_node_waits_for_the_agent_id() {
        Fixture f;
        f.add(plan("早班", "1", "1", "", "08:05,08:07,08:40"));
        f.refresher.agent_id_known = false;
        f.refresher.agent_id_answer = engine::AgentIdRead::NoAnswer;
        f.loop.start();
        f.settle();
        // A minute of waiting, whatever the wall clock does meanwhile.
        f.clock.advance_ms(50'000);
        f.settle();
        QCOMPARE(f.refresher.agent_id_reads, 1);
        // A minute after the read (the steady clock ran on a little in real time as well).
        const std::int64_t read_again = common::from_local({2024, 3, 5, 8, 6, 0});
        QVERIFY(f.loop.next_wake_ms() <= read_again && *f.loop.next_wake_ms() > read_again - 2000);
        f.clock.advance_ms(10'000);
        f.settle();
        QCOMPARE(f.refresher.agent_id_reads, 2);
        QVERIFY(f.refresher.calls.empty());
        // The deferral was told once; the next node is worth a read at once.
        QCOMPARE(f.view.log.find("暂缓"), f.view.log.rfind("暂缓"));
        f.refresher.agent_id_answer = engine::AgentIdRead::Found;
        f.at({2024, 3, 5, 8, 7, 0});
        QCOMPARE(f.refresher.agent_id_reads, 3);
        QCOMPARE(f.refresher.calls, Ids{"1"});
        QVERIFY(f.view.log.find("08:07:00  早班 符合时间节点（含迟到的 08:05）\r\n") != std::string::npos);

        // Without an ID for more than 30 minutes a node is logged as missed, once.
        f.refresher.agent_id_known = false;
        f.refresher.agent_id_answer = engine::AgentIdRead::NoAnswer;
        for (int minute = 40; minute <= 72; ++minute)
            f.at({2024, 3, 5, 8 + minute / 60, minute % 60, 0});
        QCOMPARE(f.refresher.calls, Ids{"1"});
        const std::string missed = "早班 错过时间节点 08:40（迟到超过 30 分钟，不再刷新）";
        QVERIFY(f.view.log.find(missed) != std::string::npos);
        QCOMPARE(f.view.log.find(missed), f.view.log.rfind(missed));
        QCOMPARE(f.next_wake(), std::string("6 8:5:0"));
        f.loop.stop();
    }

    // Whatever the clock does, no node goes out twice in a day: set back by two days, the run
    // once sent a plan of two listings thousands of times a second.
    void no_node_fires_twice_whatever_the_clock_does() {
        Fixture f;
        f.add(plan("早班", "1", "1,2", "", "08:05,23:59,00:00"));
        const auto restart_at = [&](const LocalTime& t) {
            f.clock.set(t);
            f.settle();
            f.loop.stop();
            f.loop.start();
            f.settle();
        };
        f.loop.start();
        f.settle();
        QCOMPARE(f.refresher.calls.size(), 2u);
        restart_at({2024, 3, 3, 8, 5, 10}); // back by two days: a day that never fired
        QCOMPARE(f.refresher.calls.size(), 4u);
        restart_at({2024, 3, 3, 8, 5, 40});
        restart_at({2024, 3, 5, 8, 5, 30}); // forward again
        restart_at({2024, 3, 5, 8, 4, 59}); // back by a second, then on
        f.at({2024, 3, 5, 8, 5, 1});
        QCOMPARE(f.refresher.calls.size(), 4u);
        restart_at({2024, 3, 5, 23, 59, 0}); // over midnight and back
        f.at({2024, 3, 6, 0, 0, 0});
        restart_at({2024, 3, 5, 23, 59, 30});
        f.at({2024, 3, 6, 0, 0, 5});
        QCOMPARE(f.refresher.calls.size(), 8u);
        restart_at({2024, 3, 12, 8, 5, 0}); // a week ahead, and back
        restart_at({2024, 3, 3, 8, 5, 50});
        restart_at({2024, 3, 12, 8, 5, 20});
        QCOMPARE(f.refresher.calls.size(), 10u);
        QVERIFY(f.view.refusals.empty());
        f.loop.stop();
    }

    // A plan that cannot be read (a row without a name, as a copied data file may hold) is
    // logged once a node, its nodes count as handled, and the others go on.
    void a_plan_that_cannot_be_read_is_passed_over() {
        Fixture f;
        f.add(plan("", "1", "x", "", "08:05,08:06"));
        f.add(plan("乙", "1", "2", "", "08:05,08:06"));
        f.loop.start();
        f.settle();
        f.at({2024, 3, 5, 8, 6, 0});
        QCOMPARE(f.refresher.calls, (Ids{"2", "2"}));
        QCOMPARE(f.view.log, line("08:05:00", "（无名方案） 无法读取，时间节点 08:05 不刷新") +
                                 line("08:05:00", "乙 符合时间节点") + line("08:05:00", "乙 正在刷新") +
                                 line("08:05:00", "乙 2  成功") +
                                 line("08:06:00", "（无名方案） 无法读取，时间节点 08:06 不刷新") +
                                 line("08:06:00", "乙 符合时间节点") + line("08:06:00", "乙 正在刷新") +
                                 line("08:06:00", "乙 2  成功"));
        QCOMPARE(f.next_wake(), std::string("6 8:5:0"));
        f.loop.stop();
    }

    // The plan order is the store's: a plan saved while another fires is seen by the next check,
    // whether or not any list shows it yet.
    void a_plan_saved_during_a_firing_is_not_lost() {
        Fixture f;
        f.add(plan("慢", "1", "s"));
        f.refresher.during = [&](const std::string& id) {
            if (id != "s")
                return;
            f.add(plan("新", "1", "n", "", "08:05,08:06"));
            f.clock.set({2024, 3, 5, 8, 7, 0});
        };
        f.loop.start();
        f.settle();
        QCOMPARE(f.refresher.calls, (Ids{"s", "n"}));
        QVERIFY(f.view.log.find("08:07:00  新 符合时间节点 08:05,08:06（迟到 2 分钟补发）\r\n") != std::string::npos);
        f.loop.stop();
    }

    // Below the run, the ledger lets each position of a firing's selection go out once, in order
    // and one at a time, and a second time only after its first request failed or got no answer:
    // never after a success or a signed-out answer, and nothing of the firing after the latter.
    // No node of a plan fires twice in a day; the first refusal of a day is told.
    void the_ledger_refuses_what_a_firing_may_not_send() {
        using Result = engine::RefreshOutcome::Result;
        testsupport::ManualClock clock(k0805);
        testsupport::ScriptedRefresher site;
        site.script = [](const std::string& id) {
            return id.starts_with("bad") ? std::string("稍后再试") : id.starts_with("out") ? std::string("未登录账号") : std::string();
        };
        std::vector<std::string> told;
        engine::SendLedger ledger(clock, site, [&](const std::string& line) { told.push_back(line); });
        // Each answer, refused or not, comes from the event loop.
        const auto send = [&](const std::string& id) {
            std::optional<Result> result;
            ledger.refresh_listing(id, [&](engine::RefreshOutcome o) { result = o.result; });
            if (result)
                return std::string("answered inside the call");
            (void)QTest::qWaitFor([&] { return result.has_value(); }, 5000);
            static const std::map<Result, std::string> names{{Result::Succeeded, "ok"}, {Result::Failed, "failed"},
                                                             {Result::SignedOut, "signed out"}, {Result::Refused, "refused"}};
            return result ? names.at(*result) : std::string("no answer");
        };
        const std::int64_t node = clock.now_ms();

        // A rotation batch past the end of its list holds the first ID again.
        QVERIFY(ledger.open_firing("甲", {node}, {"ok", "bad", "ok"}));
        QVERIFY(ledger.firing_open());
        const std::vector<std::pair<std::string, std::string>> steps{
            {"bad", "refused"},    // not its turn
            {"ok", "ok"},
            {"ok", "refused"},     // once more after a success
            {"bad", "failed"},
            {"bad", "failed"},     // its one retry
            {"bad", "refused"},
            {"ok", "ok"},          // the third position
            {"ok", "refused"},     // past the selection
        };
        for (const auto& [id, answer] : steps)
            QCOMPARE(send(id), answer);
        QCOMPARE(site.calls, (Ids{"ok", "bad", "bad", "ok"}));
        QCOMPARE(told.size(), 1u);
        QVERIFY(told.front().find("房源 bad 超出本次应发送的次数") != std::string::npos);
        ledger.close_firing();

        // One request at a time; a request given up without an answer may go once more.
        QVERIFY(ledger.open_firing("乙", {node}, {"slow", "next"}));
        site.answer_after_ms = 60000;
        bool slow_answered = false;
        ledger.refresh_listing("slow", [&](engine::RefreshOutcome) { slow_answered = true; });
        site.answer_after_ms = 0;
        QCOMPARE(send("next"), std::string("refused"));
        QCOMPARE(send("slow"), std::string("refused"));
        ledger.cancel();
        QCOMPARE(send("slow"), std::string("ok"));
        QCOMPARE(send("slow"), std::string("refused"));
        QCOMPARE(send("next"), std::string("ok"));
        QVERIFY(!slow_answered);
        ledger.close_firing();

        // After a signed-out answer nothing more of the firing goes out.
        QVERIFY(ledger.open_firing("丙", {node}, {"out", "after"}));
        QCOMPARE(send("out"), std::string("signed out"));
        QCOMPARE(send("out"), std::string("refused"));
        QCOMPARE(send("after"), std::string("refused"));
        ledger.close_firing();
        QCOMPARE(site.calls, (Ids{"ok", "bad", "bad", "ok", "slow", "slow", "next", "out"}));

        // Outside a firing nothing goes; neither does a second firing of a node that day, also
        // of one that fired before the ledger existed.
        QCOMPARE(send("ok"), std::string("refused"));
        QVERIFY(!ledger.open_firing("甲", {node}, {"ok"}));
        QVERIFY(!ledger.firing_open());
        ledger.remember("丁", {2024, 3, 5, 8, 5, 0});
        QVERIFY(!ledger.open_firing("丁", {node}, {"ok"}));
        QVERIFY(ledger.open_firing("戊", {node}, {"ok"}));
        QCOMPARE(site.calls.size(), 8u);
        QCOMPARE(told.size(), 1u);
        // The next day's first refusal is told again.
        clock.set({2024, 3, 6, 8, 5, 0});
        QVERIFY(!ledger.open_firing("甲", {node}, {"ok"}));
        QCOMPARE(told.size(), 2u);
        QVERIFY(told.back().find("甲 08:05 今天已经刷新过") != std::string::npos);
    }

    void a_signed_out_answer_stops_the_run_once() {
        Fixture f;
        f.add(plan("甲", "1", "1,2,3"));
        f.add(plan("乙", "1", "4"));
        f.refresher.script = [](const std::string& id) { return id == "2" ? std::string("未登录账号") : std::string(); };
        f.loop.start();
        f.settle();
        // No retry, nothing more of the plan, no other plan, and no progress: what was not sent
        // is sent next time.
        QCOMPARE(f.refresher.calls, (Ids{"1", "2"}));
        // The other plan's node is named as left unsent.
        QVERIFY(f.view.log.ends_with("08:05:00  甲 1  成功\r\n08:05:00  甲 2  未登录账号\r\n"
                                     "08:05:00  乙 未刷新时间节点 08:05（未登录账号）\r\n"
                                     "08:05:00  重新登录后刷新自动继续\r\n"));
        QCOMPARE(f.view.signed_out_told, 1);
        QVERIFY(!f.loop.running());
        QCOMPARE(f.view.run_states.back(), std::string("任务已经停止"));
        QVERIFY(f.store.load_plan_by_name("甲").progress.empty());
    }

    // Asleep with no request to the site for the keep-alive interval, the run checks the sign-in;
    // a signed-out answer stops it before the next node rather than at it.
    void the_session_is_kept_alive_between_nodes() {
        Fixture f;
        f.add(plan("早班", "1", "1", "", "08:05,09:00"));
        f.timing.keep_alive_minutes = 20;
        f.loop.start();
        f.settle();
        QCOMPARE(f.refresher.agent_id_reads, 0);
        f.clock.advance_ms(19 * 60'000);
        f.settle();
        QCOMPARE(f.refresher.agent_id_reads, 0);
        f.clock.advance_ms(60'000);
        f.settle();
        QCOMPARE(f.refresher.agent_id_reads, 1);
        QVERIFY(f.loop.running());
        // Nothing said in the log while the site still knows the agent; the next check is due
        // twenty minutes after this one.
        QVERIFY(f.view.log.find("会话检查") == std::string::npos);
        f.refresher.agent_id_answer = engine::AgentIdRead::SignedOut;
        f.clock.advance_ms(20 * 60'000);
        f.settle();
        QCOMPARE(f.refresher.agent_id_reads, 2);
        QVERIFY(f.view.log.ends_with("08:45:00  会话检查：未登录账号\r\n08:45:00  重新登录后刷新自动继续\r\n"));
        QCOMPARE(f.view.signed_out_told, 1);
        QVERIFY(!f.loop.running());
        QVERIFY(f.loop.waiting_for_sign_in());
        QCOMPARE(f.refresher.calls, Ids{"1"});

        // Switched off, nothing is checked.
        Fixture off;
        off.add(plan("早班", "1", "1", "", "08:05"));
        off.timing.keep_alive_minutes = 0;
        off.loop.start();
        off.settle();
        off.clock.advance_ms(3 * 3600'000);
        off.settle();
        QCOMPARE(off.refresher.agent_id_reads, 0);
        off.loop.stop();
    }

    // Stopped by the site's sign-out, the run goes on by itself once the agent signs in again
    // (or a check finds the session valid), its nodes that passed meanwhile caught up under the
    // 30-minute rule; 停止 ends that, and so does the switch.
    void a_signed_out_run_goes_on_after_a_new_sign_in() {
        Fixture f;
        f.add(plan("早班", "1", "1", "", "08:05,08:20,08:45,09:00"));
        f.timing.keep_alive_minutes = 0;
        f.refresher.script = [](const std::string&) { return std::string("未登录账号"); };
        int resumed = 0;
        QObject::connect(&f.loop, &engine::RefreshRun::resumed, [&] { ++resumed; });
        f.loop.start();
        f.settle();
        QVERIFY(f.loop.waiting_for_sign_in());
        QCOMPARE(f.view.running, (std::vector<bool>{true, false}));
        f.refresher.script = nullptr;
        // 08:20 and 08:45 pass while signed out; the agent signs in at 08:52.
        f.at({2024, 3, 5, 8, 52, 0});
        QCOMPARE(f.refresher.calls, Ids{"1"});
        f.loop.signed_in();
        f.settle();
        QCOMPARE(resumed, 1);
        QVERIFY(f.loop.running());
        QCOMPARE(f.refresher.calls, (Ids{"1", "1"}));
        QVERIFY(f.view.log.find("08:52:00  已重新登录，刷新自动继续\r\n") != std::string::npos);
        QVERIFY(f.view.log.find("早班 错过时间节点 08:20（迟到超过 30 分钟，不再刷新）") != std::string::npos);
        QVERIFY(f.view.log.find("早班 符合时间节点 08:45（迟到 7 分钟补发）") != std::string::npos);
        f.at({2024, 3, 5, 9, 0, 0});
        QCOMPARE(f.refresher.calls, (Ids{"1", "1", "1"}));

        // A check of the session while waiting finds it valid again.
        f.refresher.script = [](const std::string&) { return std::string("未登录账号"); };
        f.timing.keep_alive_minutes = 20;
        f.add(plan("晚班", "1", "2", "", "09:01"));
        f.at({2024, 3, 5, 9, 1, 0});
        QVERIFY(f.loop.waiting_for_sign_in());
        f.refresher.script = nullptr;
        // As in the program, the site session tells the run of the sign-in (and the run goes on)
        // before the check's own answer comes back: that answer, to a read given up, is dropped.
        f.refresher.before_found = [&] { f.loop.signed_in(); };
        f.clock.advance_ms(20 * 60'000);
        f.settle();
        QCOMPARE(resumed, 2);
        QVERIFY(f.loop.running());
        QCOMPARE(count_of(f.view.log, "内部错误"), 0u);
        f.refresher.before_found = nullptr;

        // 停止 while waiting for a sign-in ends it for good.
        f.refresher.script = [](const std::string&) { return std::string("未登录账号"); };
        f.add(plan("夜班", "1", "3", "", "09:30"));
        f.at({2024, 3, 5, 9, 30, 0});
        QVERIFY(f.loop.waiting_for_sign_in());
        f.loop.stop();
        f.loop.signed_in();
        f.settle();
        QCOMPARE(resumed, 2);
        QVERIFY(!f.loop.running() && !f.loop.waiting_for_sign_in());

        // Switched off: the stop is final.
        Fixture off;
        off.add(plan("早班", "1", "1"));
        off.timing.resume_after_sign_in = false;
        off.refresher.script = [](const std::string&) { return std::string("未登录账号"); };
        off.loop.start();
        off.settle();
        QVERIFY(!off.loop.waiting_for_sign_in());
        off.loop.signed_in();
        off.settle();
        QVERIFY(!off.loop.running());
    }

    // With a random delay, the first request of a firing waits up to that many seconds after the
    // node's minute began; the lines still count lateness from the node.
    void a_firing_waits_its_random_delay() {
        Fixture f;
        f.add(plan("早班", "1", "1,2"));
        f.timing.random_delay_seconds = 50;
        // The firing is under way while it waits: the run is busy, so only the event loop runs.
        f.loop.start();
        QTest::qWait(20);
        QVERIFY(f.view.log.starts_with("08:05:00  早班 符合时间节点\r\n"));
        while (f.refresher.calls.empty() && f.clock.local_now().second < 50) {
            f.clock.advance_ms(1000);
            QTest::qWait(5);
        }
        QTRY_COMPARE(f.refresher.calls, (Ids{"1", "2"}));
        QVERIFY(f.clock.local_now().second <= 50);
        QVERIFY(f.view.log.find(":" + std::string(f.clock.local_now().second < 10 ? "0" : "") +
                                std::to_string(f.clock.local_now().second) + "  早班 正在刷新") != std::string::npos);
        f.loop.stop();
    }

    // The table holds in every build: a change it does not have, or one that leaves a state
    // without what it must hold, is refused with one line and stops the run; nothing more goes
    // out, and 开始操作 and 停止 work as before.
    void a_change_the_table_does_not_have_stops_the_run_data() {
        QTest::addColumn<bool>("firing");  // asked while a firing waits for the site, else while waiting
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("fault");
        QTest::newRow("Waiting to Stopping") << false << int(State::Stopping) << "运行状态由 Waiting 变为 Stopping 不在允许之列";
        QTest::newRow("Firing to CheckingSession") << true << int(State::CheckingSession) << "运行状态由 Firing 变为 CheckingSession 不在允许之列";
        QTest::newRow("Firing to Idle with the firing under way") << true << int(State::Idle) << "运行状态 Idle 下仍有正在进行的刷新";
        QTest::newRow("Waiting to Firing without a firing") << false << int(State::Firing) << "运行状态 Firing 下没有正在进行的刷新";
    }
    void a_change_the_table_does_not_have_stops_the_run() {
        QFETCH(bool, firing);
        QFETCH(int, to);
        QFETCH(QString, fault);
        Fixture f;
        f.add(plan("甲", "1", "1,2", "", "08:05,08:06"));
        if (firing) {
            f.refresher.answer_after_ms = 60000;
            f.loop.start();
            QTRY_COMPARE(f.loop.state(), State::Firing);
        } else {
            f.loop.start();
            f.settle();
            QCOMPARE(f.loop.state(), State::Waiting);
        }
        const std::size_t sent = f.refresher.calls.size();

        engine::TransitionProbe::enter(f.loop, static_cast<State>(to));
        QCOMPARE(f.loop.state(), State::Idle);
        QCOMPARE(count_of(f.view.log, "内部错误"), 1u);
        QVERIFY(f.view.log.ends_with(line("08:05:00", "内部错误：" + fault.toStdString() + "，刷新已停止，可重新开始操作")));
        QCOMPARE(f.view.running.back(), false);
        QCOMPARE(f.next_wake(), std::string("none"));
        f.refresher.answer_after_ms = 0;
        QTest::qWait(20);
        QCOMPARE(f.refresher.calls.size(), sent);

        f.loop.stop();
        QCOMPARE(f.loop.state(), State::Idle);
        f.loop.start();
        f.at({2024, 3, 5, 8, 6, 0});
        QCOMPARE(f.refresher.calls, firing ? (Ids{"1", "1", "2"}) : (Ids{"1", "2", "1", "2"}));
        f.loop.stop();
        QCOMPARE(f.loop.state(), State::Idle);
        QCOMPARE(count_of(f.view.log, "内部错误"), 1u);
    }

    // The record's file holds only what its writer writes; anything else is not read at all.
    void the_run_record_reads_only_what_it_writes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("read");
        const QByteArray head = "qicheng run record 1\n";
        QTest::newRow("idle, nothing fired") << head + "run idle\n" << true;
        QTest::newRow("active, nodes of two days")
            << head + "run active 2024-03-04 23:50\nfired 2024-03-04 23:55 %E7%94%B2\nfired 2024-03-05 08:05 a%20b%0A%25\n"
                      "fired 2024-03-05 08:05,08:35 %E7%94%B2\n"
            << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("another version") << QByteArray("qicheng run record 2\nrun idle\n") << false;
        QTest::newRow("no run line") << head << false;
        QTest::newRow("no date of the run") << head + "run active\n" << false;
        QTest::newRow("no such day") << head + "run active 2023-02-29 08:00\n" << false;
        QTest::newRow("no such minute") << head + "run idle\nfired 2024-03-05 24:00 x\n" << false;
        QTest::newRow("minutes out of order") << head + "run idle\nfired 2024-03-05 08:35,08:05 x\n" << false;
        QTest::newRow("a node twice") << head + "run idle\nfired 2024-03-05 08:05,08:05 x\n" << false;
        QTest::newRow("a plan's day on two lines") << head + "run idle\nfired 2024-03-05 08:05 x\nfired 2024-03-05 08:35 x\n" << false;
        QTest::newRow("days out of order") << head + "run idle\nfired 2024-03-05 08:05 x\nfired 2024-03-04 08:05 x\n" << false;
        QTest::newRow("a name not encoded") << head + "run idle\nfired 2024-03-05 08:05 a b\n" << false;
        QTest::newRow("lower-case hex") << head + "run idle\nfired 2024-03-05 08:05 %e7%94%b2\n" << false;
        QTest::newRow("cut short") << head + "run idle\nfired 2024-03-05 08:0" << false;
        QTest::newRow("CR LF") << QByteArray("qicheng run record 1\r\nrun idle\r\n") << false;
        QTest::newRow("a line more") << head + "run idle\nrun idle\n" << false;
    }
    void the_run_record_reads_only_what_it_writes() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, read);
        const std::optional<engine::RunRecord> record = engine::decode_run_record(bytes.toStdString());
        QCOMPARE(record.has_value(), read);
        if (record)
            QCOMPARE(QByteArray::fromStdString(engine::encode_run_record(*record)), bytes);
    }

    // A node fired and the program went down in its minute, killed or quit the ordinary way: a
    // new program's run sends nothing again, the next node once; the ledger knows it too.
    void a_restart_sends_no_node_twice_data() {
        QTest::addColumn<bool>("killed");
        QTest::newRow("killed") << true;
        QTest::newRow("quit") << false;
    }
    void a_restart_sends_no_node_twice() {
        QFETCH(bool, killed);
        Fixture f;
        f.add(plan("甲", "1", "1,2", "", "08:05,08:06"));
        auto run = f.run_with_record();
        run->start();
        settle(*run);
        QCOMPARE(f.refresher.calls, (Ids{"1", "2"}));
        end_program(run, f.record_file(), killed);

        f.clock.set({2024, 3, 5, 8, 5, 40});
        run = f.run_with_record();
        run->start();
        settle(*run);
        QCOMPARE(f.refresher.calls.size(), 2u);
        f.clock.set({2024, 3, 5, 8, 6, 0});
        settle(*run);
        QCOMPARE(f.refresher.calls, (Ids{"1", "2", "1", "2"}));
        QCOMPARE(total_on(f.store, kToday), 4LL);
        QVERIFY(f.view.refusals.empty());
        run->stop();
        // Below the run, the ledger of a new program refuses the nodes that fired before it.
        end_program(run, f.record_file(), killed);
        testsupport::ManualClock clock({2024, 3, 5, 8, 6, 30});
        testsupport::ScriptedRefresher site;
        engine::SendLedger ledger(clock, site, {});
        engine::RunRecordFile record(f.record_file(), f.clock.local_now(), {});
        for (const engine::FiredNode& node : record.at_start().fired)
            ledger.remember(node.nick, node.at.local_time());
        QVERIFY(!ledger.open_firing("甲", {clock.now_ms()}, {"1"}));
    }

    // A run the program went down under without being quit catches up, at its next start, the
    // nodes that came due meanwhile: once, each named, the older ones as missed. After an
    // ordinary quit they stay passed.
    void a_run_killed_catches_up_once_and_a_quit_one_does_not_data() {
        QTest::addColumn<bool>("killed");
        QTest::newRow("killed") << true;
        QTest::newRow("quit") << false;
    }
    void a_run_killed_catches_up_once_and_a_quit_one_does_not() {
        QFETCH(bool, killed);
        Fixture f;
        f.add(plan("甲", "1", "1", "", "07:20,08:10,08:20"));
        f.clock.set({2024, 3, 5, 7, 0, 0});
        auto run = f.run_with_record();
        run->start();
        settle(*run);
        f.clock.set({2024, 3, 5, 7, 10, 0});
        settle(*run);
        end_program(run, f.record_file(), killed);

        f.clock.set({2024, 3, 5, 8, 15, 0});
        const std::size_t before = f.view.log.size();
        run = f.run_with_record();
        run->start();
        settle(*run);
        const std::string caught_up = killed ? line("08:15:00", "程序上次在刷新中意外结束，07:00 以来到期的时间节点补发（迟到超过 30 分钟的不再刷新）") +
                                                   line("08:15:00", "甲 错过时间节点 07:20（迟到超过 30 分钟，不再刷新）") +
                                                   line("08:15:00", "甲 符合时间节点 08:10（迟到 5 分钟补发）") +
                                                   line("08:15:00", "甲 正在刷新") + line("08:15:00", "甲 1  成功")
                                             : std::string();
        QCOMPARE(f.view.log.substr(before), caught_up);
        QCOMPARE(f.refresher.calls, killed ? Ids{"1"} : Ids{});

        // Once: killed again after the catch-up, the next start has nothing left of it.
        end_program(run, f.record_file(), true);
        f.clock.set({2024, 3, 5, 8, 19, 0});
        run = f.run_with_record();
        run->start();
        settle(*run);
        f.clock.set({2024, 3, 5, 8, 20, 0});
        settle(*run);
        QCOMPARE(f.refresher.calls, killed ? (Ids{"1", "1"}) : Ids{"1"});
        QCOMPARE(count_of(f.view.log, "07:20"), killed ? 1u : 0u);
        QCOMPARE(count_of(f.view.log, "08:10"), killed ? 1u : 0u);
        run->stop();
    }

    // The record is the owner's alone, written when a run starts or ends and when a firing
    // starts, never while the run waits; it keeps yesterday's nodes and today's. One that cannot
    // be read is set aside with one line, and nothing in it is trusted.
    void the_run_record_is_kept_and_an_unreadable_one_set_aside() {
        Fixture f;
        f.add(plan("甲", "1", "1", "", "08:05,09:00"));
        const std::filesystem::path file = f.record_file();
        const auto inode = [&] {
            struct stat st {};
            return ::stat(file.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
        };
        auto run = f.run_with_record();
        QCOMPARE(inode(), ino_t{0});
        run->start();
        settle(*run);
        const ino_t after_firing = inode();
        QVERIFY(after_firing != 0);
        struct stat st {};
        QVERIFY(::stat(file.c_str(), &st) == 0);
        QCOMPARE(st.st_mode & 0777, mode_t{0600});
        const auto at = [&](const LocalTime& t) {
            f.clock.set(t);
            settle(*run);
        };
        at({2024, 3, 5, 8, 30, 0});
        at({2024, 3, 5, 8, 59, 59});
        QCOMPARE(inode(), after_firing);
        // Three days of firings: the first goes from the file.
        at({2024, 3, 6, 8, 5, 0});
        at({2024, 3, 7, 8, 5, 0});
        std::optional<engine::RunRecord> kept = engine::decode_run_record(read_file(file));
        QVERIFY(kept && kept->active);
        std::set<int> days;
        for (const engine::FiredNode& node : kept->fired)
            days.insert(node.at.day);
        QCOMPARE(days, (std::set<int>{6, 7}));
        run->stop();
        kept = engine::decode_run_record(read_file(file));
        QVERIFY(kept && !kept->active);

        // A record with a line the writer never writes: set aside, and today's 08:05 goes out.
        run.reset();
        const std::string odd = read_file(file) + "fired 2024-03-07 09:00 x y\n";
        write_file(file, odd);
        const std::size_t before = f.view.log.size();
        run = f.run_with_record();
        QCOMPARE(f.view.log.substr(before),
                 line("08:05:00", "运行记录 run_record.txt 无法读取，已改名为 run_record.txt.unreadable-20240307-080500，本次启动不据它判断哪些时间节点已刷新"));
        QVERIFY(!std::filesystem::exists(file));
        std::filesystem::path aside = file;
        aside += ".unreadable-20240307-080500";
        QCOMPARE(read_file(aside), odd);
        const std::size_t sent = f.refresher.calls.size();
        run->start();
        settle(*run);
        QCOMPARE(f.refresher.calls.size(), sent + 1);
        QVERIFY(engine::decode_run_record(read_file(file)).has_value());
        run->stop();
    }

    void empty_list_gives_an_idle_run() {
        Fixture f;
        f.loop.start();
        f.settle();
        QVERIFY(f.loop.running());
        QCOMPARE(f.next_wake(), std::string("none"));
        QCOMPARE(f.view.run_states.front(), std::string("任务执行中 8时5分0秒"));
        QVERIFY(f.view.log.empty());
        f.loop.stop();
    }
};

QTEST_GUILESS_MAIN(EngineTests)
#include "engine_tests.moc"
