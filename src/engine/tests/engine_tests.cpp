#include "common/clock.h"
#include "engine/fired_nodes.h"
#include "engine/node_minutes.h"
#include "engine/refresher.h"
#include "engine/run_loop.h"
#include "engine/run_view.h"
#include "engine/selection.h"
#include "store/plan_store.h"
#include "testsupport/clocks.h"
#include "testsupport/scripted_refresher.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>
#include <vector>

using common::LocalTime;
using common::Plan;
using Ids = std::vector<std::string>;

namespace {

constexpr LocalTime k0805{2024, 3, 5, 8, 5, 0};
const std::string kToday = "2024年3月5日";

// The main window as the run sees it: rows of plan names, two panes, the log.
class FakeView final : public engine::RunView {
public:
    std::vector<std::string> rows;
    std::string log;
    std::vector<std::string> run_states;
    std::vector<long long> totals;
    std::map<int, std::vector<long long>> cells; // row -> counts written into column 3
    std::vector<bool> running;
    int signed_out_told = 0;

    int plan_row_count() const override { return static_cast<int>(rows.size()); }
    std::string plan_name_at(int row) const override {
        return row < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(row)] : std::string();
    }
    void show_run_state(const std::string& text) override { run_states.push_back(text); }
    void show_today_total(long long total) override { totals.push_back(total); }
    void show_plan_today(const std::string& nick, long long count) override {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i] == nick) {
                cells[static_cast<int>(i)].push_back(count);
                return;
            }
        }
    }
    void append_log_line(const std::string& line) override { log += line; }
    void show_running(bool on) override { running.push_back(on); }
    void tell_signed_out() override { ++signed_out_told; }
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
    engine::RunLoop loop{clock, store, refresher, view};

    Fixture() {
        if (!store.open(dir.path().toStdString() + "/data/data.db"))
            qFatal("the test database did not open");
    }
    void add(const Plan& p) {
        QVERIFY(store.save_plan(p));
        view.rows.push_back(p.nick);
    }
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

// What a day's total and a plan's count read.
long long total_on(store::PlanStore& store, const std::string& day) { return store.read_today_total(day); }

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
        QTest::newRow("fixed point takes the list as stored") << "1" << "a,,b," << "9" << "b" << "a,,b,";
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
        QTest::newRow("adjacent commas keep an empty ID") << "2" << "a,,b" << "3" << "" << "a,,b";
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

    void fired_nodes_keep_two_days() {
        engine::FiredNodes fired;
        QCOMPARE(engine::fired_key("早班", k0805), std::string("2024年3月5日早班08:05"));
        for (int day = 1; day <= 31; ++day)
            fired.remember("早班", {2024, 3, day, 8, 5, 0});
        // A month of days leaves the last two: a clock set back over midnight finds yesterday's.
        QCOMPARE(fired.size(), std::size_t(2));
        QVERIFY(fired.has_fired("早班", {2024, 3, 31, 8, 5, 30}));
        QVERIFY(fired.has_fired("早班", {2024, 3, 30, 8, 5, 0}));
        QVERIFY(!fired.has_fired("早班", {2024, 3, 31, 8, 6, 0}));
        // A name that is another plan's name plus a time does not hide that plan's node.
        fired.remember("x08:05", {2024, 3, 31, 8, 5, 0});
        QVERIFY(!fired.has_fired("x", {2024, 3, 31, 8, 5, 0}));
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
        QCOMPARE(f.view.cells[0], (std::vector<long long>{1, 2}));
        QVERIFY(!f.view.cells.contains(1));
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
        // Once: a new look finds nothing more to send.
        f.loop.plans_changed();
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
        QVERIFY(f.store.save_plan(plan("此刻", "1", "now", "", "08:05")));
        f.view.rows.push_back("此刻");
        f.loop.plans_changed();
        f.settle();
        QCOMPARE(f.refresher.calls, Ids{"now"});
        QVERIFY(f.store.save_plan(plan("八点半", "1", "830", "", "08:30")));
        f.view.rows.push_back("八点半");
        QTRY_COMPARE(f.next_wake(), std::string("5 8:30:0"));

        f.at({2024, 3, 5, 8, 29, 59});
        QCOMPARE(f.refresher.calls.size(), 1u);
        f.at({2024, 3, 5, 8, 30, 0});
        QCOMPARE(f.refresher.calls, (Ids{"now", "830"}));
        f.at({2024, 3, 5, 9, 0, 0});
        QCOMPARE(f.refresher.calls, (Ids{"now", "830", "9"}));
        // Tomorrow's first node.
        QCOMPARE(f.next_wake(), std::string("6 8:5:0"));
        // A plan deleted from the list is not fired at its node.
        f.view.rows = {"九点"};
        f.loop.plans_changed();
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
        f.view.rows = {"夜", "后"};
        f.loop.start();
        f.settle();
        // 夜 at 23:59, 后 late for 23:59, then 夜 at 00:00.
        QCOMPARE(f.refresher.calls, (Ids{"n", "n", "n", "n", "m", "n"}));
        QVERIFY(f.view.log.find("00:00:20  后 符合时间节点 23:59（迟到 1 分钟补发）\r\n") != std::string::npos);
        // Every success counts for the day it came on: the answer to 23:59 came after midnight.
        QCOMPARE(total_on(f.store, "2024年3月6日"), 2LL);
        QCOMPARE(total_on(f.store, "2024年3月7日"), 3LL);
        f.loop.stop();
    }

    void the_agent_id_is_read_before_anything_is_sent_data() {
        QTest::addColumn<int>("read");
        QTest::addColumn<QString>("first_line");
        QTest::addColumn<bool>("sent");
        QTest::newRow("found") << int(engine::AgentIdRead::Found) << "08:05:00  已读取经纪人ID" << true;
        QTest::newRow("signed out") << int(engine::AgentIdRead::SignedOut) << "08:05:00  读取经纪人ID：未登录账号" << false;
        QTest::newRow("no answer") << int(engine::AgentIdRead::NoAnswer) << "08:05:00  未能读取经纪人ID，下次刷新前再读" << true;
    }
    void the_agent_id_is_read_before_anything_is_sent() {
        QFETCH(int, read);
        QFETCH(QString, first_line);
        QFETCH(bool, sent);
        Fixture f;
        f.add(plan("早班", "1", "1", "", "08:05,08:06"));
        f.refresher.agent_id_known = false;
        f.refresher.agent_id_answer = engine::AgentIdRead(read);
        f.loop.start();
        f.settle();
        QVERIFY(f.view.log.starts_with(first_line.toStdString() + "\r\n"));
        QCOMPARE(f.refresher.calls, sent ? Ids{"1"} : Ids{});
        QCOMPARE(f.loop.running(), sent);
        QCOMPARE(f.view.signed_out_told, sent ? 0 : 1);
        if (!sent)
            return;
        // Still unknown after no answer: read again before the next firing.
        f.at({2024, 3, 5, 8, 6, 0});
        QCOMPARE(f.refresher.agent_id_reads, read == int(engine::AgentIdRead::Found) ? 1 : 3);
        QCOMPARE(f.refresher.calls, (Ids{"1", "1"}));
        f.loop.stop();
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
        QVERIFY(f.view.log.ends_with("08:05:00  甲 1  成功\r\n08:05:00  甲 2  未登录账号\r\n"));
        QCOMPARE(f.view.signed_out_told, 1);
        QVERIFY(!f.loop.running());
        QCOMPARE(f.view.run_states.back(), std::string("任务已经停止"));
        QVERIFY(f.store.load_plan_by_name("甲").progress.empty());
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
