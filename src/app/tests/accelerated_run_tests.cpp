// The built program against the simulator in accelerated time (libfaketime runs its clocks,
// timers and waits faster). Nobody presses 开始操作: autorun starts the run, which reads the agent
// ID and then sleeps from node to node.
//
// An evening, 300 times as fast, from 29 February to the early hours of 1 March: every node of
// every plan fires exactly once, every refresh carries the agent ID, each day's count is that
// day's, and the program's memory stays flat.
//
// A morning on a desktop, 30 times as fast: the plan editor and a message box over it are left
// open across three nodes, and every one of them is sent underneath.
//
// A slow site, 300 times as fast: each refresh takes half a fake minute, so one plan's three
// listings run past the next plan's node, which is sent once, as soon as they are done.
//
// A data file with rows the program never writes itself (a row without a name, two rows of one
// name, junk between the nodes, an empty item between IDs, a plan of 1,500 listings): nothing
// crashes, each node goes out once, no empty ID goes out, and the first row of a name is the plan.
//
// Autorun against a site that has signed the agent out sends nothing and stops once; against a
// site whose top page is silent for a while, nothing goes out without the agent ID, the ID is
// asked again about once a minute, and the nodes go out late once it is read.
//
// The clock set back two days during a run, then 停止 and 开始操作 pressed on a desktop of the
// test's own (in real time, the clock moved through libfaketime's file): each node of each day
// goes out once.
//
// The agent away from the PC, 300 times as fast, with two alert channels (a group robot and a
// webhook) on stand-ins: a session that runs out after the 10:00 node is told once on each when
// the keep-alive check finds it, the run goes on by itself once the site knows the agent again,
// and every later node goes out; a channel that is down at that moment gets the alert after a
// restart of the program; a site message on every listing of a firing is one alert.
//
// The program ended in a node's minute, killed or closed the ordinary way, and started again with
// autorun within that minute: nothing goes out again, the next node once, and the day's count is
// what the site got. A run killed before a node and started again within 30 minutes catches the
// node up once; one closed the ordinary way does not.
//
// A week of sixty plans, 600 times as fast, over the end of February: every node fires once,
// each day's counts are exact, memory stays flat once the log is full. Seventeen minutes, so only when asked for:
//   QICHENG_LONG_TESTS=1 QTEST_FUNCTION_TIMEOUT=1500000 accelerated_run_tests a_week_of_sixty_plans

#include "alert-sim/alert_sim.h"
#include "alerts/alert_settings.h"
#include "common/text.h"
#include "site/hosts.h"
#include "site-sim/simulator.h"
#include "store/plan_store.h"
#include "store/settings.h"
#include "store/sqlite.h"
#include "testsupport/x11_display.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kPlans = 20;
// Fake time runs this much faster than real time: a fake minute is a fifth of a second, and a
// node is missed only when the program cannot run for six seconds.
constexpr int kSpeed = 300;
// 21:50 on 29 February 2024, well before the first node at 22:00 (starting takes the program
// minutes of fake time); the last node is at 01:39, and the program runs until 02:00.
const char* const kStart = "@2024-02-29 21:50:00";
constexpr int kRealSeconds = (4 * 3600 + 600) / kSpeed;

// Plan i refreshes listing 10001+i at minute (i % 10) and (i % 10) + 30 of every hour from
// 22:00 to 01:39: spread over the hour, and twenty minutes clear of midnight, so that a firing
// held up by a busy machine still counts for its own day.
std::string times_of(int plan) {
    std::string times;
    for (int hour : {22, 23, 0, 1})
        for (int half : {0, 30})
            times += (times.empty() ? "" : ",") + common::two_digits(hour) + ":" + common::two_digits(plan % 10 + half);
    return times;
}

// How many of plan i's nodes fall on each day.
std::pair<int, int> nodes_per_day(int plan) {
    int before_midnight = 0, after = 0;
    for (const std::string& node : common::split_at_comma(times_of(plan)))
        (node >= "22:00" ? before_midnight : after) += 1;
    return {before_midnight, after};
}

// A data folder whose hosts are the simulator's, with autorun on and `plans` in it.
struct DataFolder {
    QTemporaryDir home;
    fs::path data = fs::path(home.path().toStdString()) / "data";

    DataFolder(sitesim::Simulator& sim, const std::vector<common::Plan>& plans) {
        fs::create_directories(data);
        const store::SettingsFile settings(data / "pz.ini");
        QVERIFY(site::write_site_hosts(settings, {sim.host(), sim.host()}));
        QVERIFY(settings.write("运行", "autorun", "1"));
        store::PlanStore store;
        QVERIFY(store.open(data / "data.db"));
        for (const common::Plan& plan : plans)
            QVERIFY(store.save_plan(plan));
    }
};

common::Plan plan_of(const std::string& nick, const std::string& ids, const std::string& times) {
    common::Plan plan;
    plan.nick = nick;
    plan.id = ids;
    plan.times = times;
    plan.sort = "1";
    return plan;
}

// Both alert channels of the tests, the robot and the webhook, on the stand-ins.
void tell_through(const DataFolder& folder, const alertsim::AlertSim& channels) {
    alerts::AlertSettings settings;
    settings.channel(alerts::ChannelKind::wecom) = {.enabled = true, .address = channels.wecom_url()};
    settings.channel(alerts::ChannelKind::webhook) = {.enabled = true, .address = channels.webhook_url()};
    QVERIFY(alerts::save_alert_settings(folder.data / "alerts.json", settings));
}

// The webhook's events in the order they came.
std::vector<std::string> webhook_events(alertsim::AlertSim& channels) {
    std::vector<std::string> events;
    for (const QJsonValue& request : channels.requests()) {
        if (request[QStringLiteral("channel")].toString() == QStringLiteral("webhook"))
            events.push_back(request[QStringLiteral("json")][QStringLiteral("event")].toString().toStdString());
    }
    return events;
}

// What the robot was sent, and what it answered (200 unless a mode bent it).
std::vector<std::pair<std::string, int>> robot_messages(alertsim::AlertSim& channels) {
    std::vector<std::pair<std::string, int>> messages;
    for (const QJsonValue& request : channels.requests()) {
        if (request[QStringLiteral("channel")].toString() != QStringLiteral("wecom"))
            continue;
        messages.emplace_back(request[QStringLiteral("json")][QStringLiteral("text")][QStringLiteral("content")].toString().toStdString(),
                              request[QStringLiteral("answer")].toInt(200));
    }
    return messages;
}

// The executable with libfaketime preloaded, from `start` ("@2024-02-29 21:00:00") at `speed`.
// Preloaded here rather than through the faketime command, which would stand between this test
// and the program as a parent process of its own.
void start_program(QProcess& program, const DataFolder& folder, const QString& start, int speed,
                   const QString& display = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QICHENG_FAKETIME_LIBRARY));
    env.insert(QStringLiteral("FAKETIME"), start + QStringLiteral(" x%1").arg(speed));
    env.insert(QStringLiteral("QICHENG_HOME"), folder.home.path());
    if (display.isEmpty()) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
    }
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(QICHENG_EXECUTABLE), {});
}

// The same, its clock read from `timestamp_file` ("@2024-03-05 08:04:50" in it starts there, and
// writing another moment into it sets the clock there) and running at its own speed; timers run
// on the real monotonic clock.
void start_program_on_clock_file(QProcess& program, const DataFolder& folder, const QString& timestamp_file,
                                 const QString& display) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QICHENG_FAKETIME_LIBRARY));
    env.insert(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), timestamp_file);
    env.insert(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
    env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    env.remove(QStringLiteral("FAKETIME"));
    env.insert(QStringLiteral("QICHENG_HOME"), folder.home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display);
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(QICHENG_EXECUTABLE), {});
}

bool write_moment(const QString& file, const char* moment) {
    std::ofstream out(file.toStdString(), std::ios::trunc);
    out << moment << "\n";
    return static_cast<bool>(out);
}

// 栖橙 closed as a person closes it: Alt+F4 on its window, then Return (是) to the question.
bool close_as_a_person(const QString& display) {
    const auto window_of = [&](const QString& title) {
        const auto found = testsupport::run_xdotool(display, {QStringLiteral("search"), QStringLiteral("--name"),
                                                              QLatin1Char('^') + title + QLatin1Char('$')});
        return found ? found->split(QLatin1Char('\n')).first() : QString();
    };
    const auto press_in = [&](const QString& window, const QString& key) {
        return !window.isEmpty() &&
               testsupport::run_xdotool(display, {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}) &&
               testsupport::run_xdotool(display, {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key});
    };
    if (!press_in(window_of(QStringLiteral("栖橙")), QStringLiteral("alt+F4")))
        return false;
    QString question;
    for (int i = 0; i < 100 && question.isEmpty(); ++i) {
        QTest::qWait(100);
        question = window_of(QStringLiteral("信息："));
    }
    return press_in(question, QStringLiteral("Return"));
}

// How many requests reached `path`.
int requests_to(sitesim::Simulator& sim, const std::string& path) {
    int count = 0;
    for (const auto& request : sim.requests())
        count += request.path() == path ? 1 : 0;
    return count;
}

// The listing IDs of the refresh requests in the order they reached the site; a request that did
// not carry `agent` counts as "without the agent ID" instead.
std::vector<std::string> arrival_order(sitesim::Simulator& sim, const std::string& agent = "4321") {
    std::vector<std::string> order;
    for (const auto& request : sim.requests()) {
        if (request.path() != "/Magent/House/HouseListAction.aspx")
            continue;
        if (request.target.find("&agentid=" + agent + "&") == std::string::npos) {
            order.emplace_back("without the agent ID");
            continue;
        }
        const std::size_t id = request.target.find("houseid=") + 8;
        order.push_back(request.target.substr(id, request.target.find('&', id) - id));
    }
    return order;
}

// How many refresh requests each listing got.
std::map<std::string, int> refreshes_by_listing(sitesim::Simulator& sim, const std::string& agent) {
    std::map<std::string, int> refreshed;
    for (const std::string& listing : arrival_order(sim, agent))
        ++refreshed[listing];
    return refreshed;
}

long resident_kb(qint64 pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

} // namespace

class AcceleratedRunTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        if (!QFileInfo::exists(QStringLiteral(QICHENG_FAKETIME_LIBRARY)))
            QSKIP("libfaketime is not installed (scripts/setup installs it)");
    }

    void every_node_fires_once_through_midnight() {
        sitesim::Simulator sim;
        QVERIFY(sim.start());
        QVERIFY(sim.set_knob("require_login", "0"));
        // A refresh without the agent ID would be answered with a site message, not a success.
        QVERIFY(sim.set_knob("check_agent", "1"));
        QVERIFY(sim.set_knob("agent_id", "5678"));
        std::vector<common::Plan> plans;
        for (int i = 0; i < kPlans; ++i)
            plans.push_back(plan_of("方案" + std::to_string(i), std::to_string(10001 + i), times_of(i)));
        DataFolder folder(sim, plans);
        if (QTest::currentTestFailed())
            return;

        QProcess program;
        start_program(program, folder, QString::fromLatin1(kStart), kSpeed);
        QVERIFY(program.waitForStarted(10000));
        QTest::qWait(5000);
        const long memory_early = resident_kb(program.processId());
        QElapsedTimer ran;
        ran.start();
        while (ran.elapsed() < (kRealSeconds - 5) * 1000 && program.state() == QProcess::Running)
            QTest::qWait(200);
        const long memory_late = resident_kb(program.processId());
        QCOMPARE(program.state(), QProcess::Running);
        program.kill();
        QVERIFY(program.waitForFinished(10000));

        // Each listing once per node, with the agent ID read before the first.
        const auto requests = sim.requests();
        QVERIFY(!requests.empty());
        QCOMPARE(requests.front().path(), std::string("/magent/top.aspx"));
        std::map<std::string, int> refreshed = refreshes_by_listing(sim, "5678");
        QCOMPARE(refreshed["without the agent ID"], 0);
        store::PlanStore store;
        QVERIFY(store.open(folder.data / "data.db"));
        int before_midnight = 0, after_midnight = 0;
        for (int i = 0; i < kPlans; ++i) {
            const auto [before, after] = nodes_per_day(i);
            before_midnight += before;
            after_midnight += after;
            QVERIFY2(refreshed[std::to_string(10001 + i)] == before + after,
                     qPrintable(QStringLiteral("listing %1 refreshed %2 times, nodes %3").arg(10001 + i)
                                    .arg(refreshed[std::to_string(10001 + i)]).arg(before + after)));
            // The plan's own count is the new day's.
            const common::Plan plan = store.load_plan_by_name("方案" + std::to_string(i));
            QCOMPARE(plan.date1, std::string("2024年3月1日"));
            QCOMPARE(plan.today, std::to_string(after));
        }
        QCOMPARE(store.read_today_total("2024年2月29日"), static_cast<long long>(before_midnight));
        QCOMPARE(store.read_today_total("2024年3月1日"), static_cast<long long>(after_midnight));
        QVERIFY2(memory_early > 0 && memory_late - memory_early < 8 * 1024,
                 qPrintable(QStringLiteral("resident %1 kB, then %2 kB").arg(memory_early).arg(memory_late)));
    }

    void a_week_of_sixty_plans() {
        if (qEnvironmentVariableIsEmpty("QICHENG_LONG_TESTS"))
            QSKIP("seventeen minutes: run with QICHENG_LONG_TESTS=1 QTEST_FUNCTION_TIMEOUT=1500000");
        constexpr int plans = 60, days = 7, speed = 600;
        // Plan i refreshes listing 20001+i at minute i of every hour from 01:00 to 22:59: one
        // refresh a minute, clear of midnight so that every firing counts for its own day.
        std::string times;
        for (int hour = 1; hour <= 22; ++hour)
            times += (times.empty() ? "" : ",") + common::two_digits(hour) + ":%";
        sitesim::Simulator sim;
        QVERIFY(sim.start());
        QVERIFY(sim.set_knob("require_login", "0"));
        QVERIFY(sim.set_knob("check_agent", "1"));
        std::vector<common::Plan> week;
        for (int i = 0; i < plans; ++i)
            week.push_back(plan_of("周" + std::to_string(i), std::to_string(20001 + i),
                                   common::replace_all(times, "%", common::two_digits(i))));
        DataFolder folder(sim, week);
        if (QTest::currentTestFailed())
            return;

        QProcess program;
        start_program(program, folder, QStringLiteral("@2024-02-26 00:00:00"), speed);
        QVERIFY(program.waitForStarted(10000));
        const int day_ms = 86400 * 1000 / speed;
        QElapsedTimer ran;
        ran.start();
        // Three lines a firing, 3,960 a day: the log holds its last 10,000 lines from the third day.
        long memory_log_full = 0;
        while (ran.elapsed() < days * day_ms + 1800 * 1000 / speed && program.state() == QProcess::Running) {
            QTest::qWait(500);
            if (memory_log_full == 0 && ran.elapsed() > 3 * day_ms)
                memory_log_full = resident_kb(program.processId());
        }
        const long memory_late = resident_kb(program.processId());
        QCOMPARE(program.state(), QProcess::Running);
        program.kill();
        QVERIFY(program.waitForFinished(10000));

        std::map<std::string, int> refreshed = refreshes_by_listing(sim, "4321");
        QCOMPARE(refreshed["without the agent ID"], 0);
        for (int i = 0; i < plans; ++i)
            QCOMPARE(refreshed[std::to_string(20001 + i)], 22 * days);
        store::PlanStore store;
        QVERIFY(store.open(folder.data / "data.db"));
        for (const char* day : {"2024年2月26日", "2024年2月27日", "2024年2月28日", "2024年2月29日", "2024年3月1日",
                                "2024年3月2日", "2024年3月3日"})
            QCOMPARE(store.read_today_total(day), 22LL * plans);
        const common::Plan last = store.load_plan_by_name("周59");
        QCOMPARE(last.date1, std::string("2024年3月3日"));
        QCOMPARE(last.today, std::string("22"));
        // Four days more, 5,280 firings: whatever grew with each refresh or each day would show.
        qInfo("resident %ld kB after three days, %ld kB at the end", memory_log_full, memory_late);
        QVERIFY2(memory_log_full > 0 && memory_late - memory_log_full < 3 * 1024,
                 qPrintable(QStringLiteral("resident %1 kB after three days, %2 kB at the end")
                                .arg(memory_log_full).arg(memory_late)));
    }

    void a_slow_plan_makes_the_next_one_late_not_lost() {
        sitesim::Simulator sim;
        QVERIFY(sim.start());
        QVERIFY(sim.set_knob("require_login", "0"));
        // 100 ms of real time: half a minute of the program's.
        QVERIFY(sim.set_knob("fault_path", "/Magent/House/HouseListAction.aspx"));
        QVERIFY(sim.set_knob("delay_ms", "100"));
        DataFolder folder(sim, {plan_of("慢", "10001,10002,10003", "08:02"), plan_of("快", "20001", "08:03")});
        if (QTest::currentTestFailed())
            return;
        QProcess program;
        start_program(program, folder, QStringLiteral("@2024-03-05 07:50:00"), kSpeed);
        QVERIFY(program.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(refreshes_by_listing(sim, "4321")["20001"] == 1, 30000);
        // Nothing more comes: the late node is sent once.
        QTest::qWait(2000);
        program.kill();
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(arrival_order(sim), (std::vector<std::string>{"10001", "10002", "10003", "20001"}));
        QCOMPARE(refreshes_by_listing(sim, "4321")["without the agent ID"], 0);
    }

    void odd_plan_rows_neither_crash_nor_flood() {
        sitesim::Simulator sim;
        QVERIFY(sim.start());
        QVERIFY(sim.set_knob("require_login", "0"));
        std::string thousand;
        for (int i = 0; i < 1500; ++i)
            thousand += (i ? "," : "") + std::to_string(40001 + i);
        DataFolder folder(sim, {plan_of("千", thousand, "08:04"), plan_of("空", "", "08:05")});
        if (QTest::currentTestFailed())
            return;
        {
            // Rows the editor never writes, as an old backup or a database tool leaves them.
            store::Database db;
            QVERIFY(db.open(folder.data / "data.db"));
            store::Statement insert(db, "INSERT INTO data (nick, id, times, sort) VALUES (?1, ?2, ?3, '1')");
            QVERIFY(insert.run({"", "10001", "08:02"}));
            QVERIFY(insert.run({"双", "20001", "08:02"}));
            QVERIFY(insert.run({"双", "20002", "08:03"}));
            QVERIFY(insert.run({"杂", "30001,,30002", "08:03,xx,25:99,8:04,08:0"}));
        }
        QProcess program;
        // Twenty minutes ahead, so that a slow start on a busy machine misses no node.
        start_program(program, folder, QStringLiteral("@2024-03-05 07:40:00"), kSpeed);
        QVERIFY(program.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(refreshes_by_listing(sim, "4321")["41500"] == 1, 60000);
        // Ten minutes more of the program's time: nothing comes twice.
        QTest::qWait(2000);
        QCOMPARE(program.state(), QProcess::Running);
        program.kill();
        QVERIFY(program.waitForFinished(10000));
        std::map<std::string, int> refreshed = refreshes_by_listing(sim, "4321");
        QCOMPARE(refreshed["without the agent ID"], 0);
        QCOMPARE(refreshed["10001"], 0);
        QCOMPARE(refreshed["20001"], 1);
        QCOMPARE(refreshed["20002"], 0);
        QCOMPARE(refreshed["30001"], 1);
        // The empty item between two commas is no ID: nothing goes out for it.
        QCOMPARE(refreshed[""], 0);
        QCOMPARE(refreshed["30002"], 1);
        for (int i = 0; i < 1500; ++i)
            QCOMPARE(refreshed[std::to_string(40001 + i)], 1);
        // And nothing else: 20001, 30001, 30002 and the 1,500.
        int requests = 0;
        for (const auto& [listing, count] : refreshed)
            requests += count;
        QCOMPARE(requests, 1503);
    }

    void autorun_with_a_signed_out_site_sends_nothing_and_stops() {
        sitesim::Simulator sim;
        QVERIFY(sim.start());
        DataFolder folder(sim, {plan_of("甲", "10001", "08:02,08:03,08:04")});
        if (QTest::currentTestFailed())
            return;
        QProcess program;
        start_program(program, folder, QStringLiteral("@2024-03-05 08:01:00"), kSpeed);
        QVERIFY(program.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(requests_to(sim, "/magent/top.aspx") == 1, 20000);
        // Past every node: the run stopped at its first read and waits for the agent.
        QTest::qWait(2000);
        QCOMPARE(program.state(), QProcess::Running);
        program.kill();
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(requests_to(sim, "/magent/top.aspx"), 1);
        QVERIFY(arrival_order(sim).empty());
    }

    void autorun_with_a_silent_site_never_sends_without_the_agent_id() {
        sitesim::Simulator sim;
        QVERIFY(sim.start());
        QVERIFY(sim.set_knob("require_login", "0"));
        QVERIFY(sim.set_knob("check_agent", "1"));
        // The top page says nothing to the first two asks: each runs into the time limit.
        QVERIFY(sim.set_knob("fault", "silent"));
        QVERIFY(sim.set_knob("fault_path", "/magent/top.aspx"));
        QVERIFY(sim.set_knob("fault_times", "2"));
        DataFolder folder(sim, {plan_of("甲", "10001", "08:10"), plan_of("乙", "20001", "08:40")});
        if (QTest::currentTestFailed())
            return;
        // The keep-alive's own checks of the sign-in would ask the same page.
        QVERIFY(store::SettingsFile(folder.data / "pz.ini").write("运行", "keepalive", "0"));
        QProcess program;
        start_program(program, folder, QStringLiteral("@2024-03-05 07:50:00"), kSpeed);
        QVERIFY(program.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(refreshes_by_listing(sim, "4321")["20001"] == 1, 30000);
        QTest::qWait(1000);
        program.kill();
        QVERIFY(program.waitForFinished(10000));
        // Two silent asks and the one that found the ID, and nothing ever went out without it.
        QCOMPARE(requests_to(sim, "/magent/top.aspx"), 3);
        QCOMPARE(refreshes_by_listing(sim, "4321"), (std::map<std::string, int>{{"10001", 1}, {"20001", 1}}));
    }

    // A clock set back by two days once made a plan of two listings go out thousands of times a
    // second after 停止 and 开始操作.
    void the_clock_set_back_two_days_sends_each_node_once() {
        testsupport::OwnX11Display desktop(true);
        QVERIFY(desktop.ok());
        sitesim::Simulator sim;
        QVERIFY(sim.start());
        QVERIFY(sim.set_knob("require_login", "0"));
        DataFolder folder(sim, {plan_of("早班", "10001,10002", "08:05,08:06")});
        if (QTest::currentTestFailed())
            return;
        const QString clock_file = folder.home.filePath(QStringLiteral("clock"));
        QVERIFY(write_moment(clock_file, "@2024-03-05 08:04:57"));
        QProcess program;
        start_program_on_clock_file(program, folder, clock_file, desktop.name());
        QVERIFY(program.waitForStarted(10000));
        const auto press = [&](int x, int y) {
            const auto found = testsupport::run_xdotool(desktop.name(), {QStringLiteral("search"), QStringLiteral("--name"),
                                                                         QStringLiteral("^栖橙$")});
            QVERIFY(found && !found->isEmpty());
            QVERIFY(testsupport::run_xdotool(desktop.name(), {QStringLiteral("mousemove"), QStringLiteral("--window"),
                                                              found->split(QLatin1Char('\n')).first(), QString::number(x),
                                                              QString::number(y), QStringLiteral("click"), QStringLiteral("1")}));
        };
        const auto stop_and_start = [&] {
            press(357, 416); // 停止
            QTest::qWait(300);
            press(252, 416); // 开始操作
            QTest::qWait(1500);
        };
        QTRY_COMPARE_WITH_TIMEOUT(arrival_order(sim).size(), std::size_t{2}, 30000);

        // Two days back, at the same node's minute of a day that never fired.
        QVERIFY(write_moment(clock_file, "@2024-03-03 08:05:05"));
        stop_and_start();
        QTRY_COMPARE_WITH_TIMEOUT(arrival_order(sim).size(), std::size_t{4}, 10000);
        stop_and_start();
        stop_and_start();
        // Forward to the first day again, within the node it already fired for.
        QVERIFY(write_moment(clock_file, "@2024-03-05 08:05:20"));
        stop_and_start();
        QCOMPARE(program.state(), QProcess::Running);
        program.kill();
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(arrival_order(sim), (std::vector<std::string>{"10001", "10002", "10001", "10002"}));
    }

    void an_expired_session_is_told_and_the_run_goes_on_after_a_new_sign_in() {
        sitesim::Simulator sim;
        QVERIFY(sim.start());
        alertsim::AlertSim channels;
        QVERIFY(channels.start());
        DataFolder folder(sim, {plan_of("甲", "10001", "10:00,10:30,11:00,11:30,12:00")});
        if (QTest::currentTestFailed())
            return;
        std::ofstream(folder.data / "cookies.txt") << sim.netscape_cookie_line(sim.sign_in()) << "\n";
        tell_through(folder, channels);
        QProcess program;
        start_program(program, folder, QStringLiteral("@2024-03-05 09:35:00"), kSpeed);
        QVERIFY(program.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(refreshes_by_listing(sim, "4321")["10001"] == 1, 30000);
        // The session runs out after the 10:00 node; the keep-alive check at 10:20 finds it so.
        QVERIFY(sim.sign_out_everywhere());
        QTRY_VERIFY_WITH_TIMEOUT(webhook_events(channels) == std::vector<std::string>{"signed_out"}, 20000);
        QCOMPARE(refreshes_by_listing(sim, "4321")["10001"], 1);
        // The agent signs in again; the next check finds it, and 10:30 goes out late.
        QVERIFY(sim.set_knob("require_login", "0"));
        QTRY_VERIFY_WITH_TIMEOUT(refreshes_by_listing(sim, "4321")["10001"] == 5, 40000);
        QTest::qWait(1000);
        QCOMPARE(program.state(), QProcess::Running);
        program.kill();
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(webhook_events(channels), (std::vector<std::string>{"signed_out", "resumed"}));
        const auto robot = robot_messages(channels);
        QCOMPARE(robot.size(), std::size_t{2});
        QVERIFY(robot[0].first.starts_with("栖橙") && robot[0].first.find("未登录") != std::string::npos);
        QVERIFY(robot[1].first.starts_with("栖橙"));
        QCOMPARE(refreshes_by_listing(sim, "4321")["without the agent ID"], 0);
    }

    void a_channel_down_at_a_sign_out_gets_the_alert_after_a_restart() {
        sitesim::Simulator sim;
        QVERIFY(sim.start());
        alertsim::AlertSim channels;
        QVERIFY(channels.start());
        QVERIFY(channels.set_knob("mode.wecom", "status:503"));
        DataFolder folder(sim, {plan_of("甲", "10001", "10:00,11:00")});
        if (QTest::currentTestFailed())
            return;
        tell_through(folder, channels);
        {
            // Signed out from the start: the first read of the agent ID says so.
            QProcess program;
            start_program(program, folder, QStringLiteral("@2024-03-05 09:58:00"), kSpeed);
            QVERIFY(program.waitForStarted(10000));
            QTRY_VERIFY_WITH_TIMEOUT(webhook_events(channels) == std::vector<std::string>{"signed_out"}, 20000);
            QTRY_VERIFY_WITH_TIMEOUT(robot_messages(channels).size() == 1, 10000);
            program.kill();
            QVERIFY(program.waitForFinished(10000));
        }
        QCOMPARE(robot_messages(channels).front().second, 503);
        QVERIFY(channels.set_knob("mode.wecom", "ok"));
        QVERIFY(sim.set_knob("require_login", "0"));
        QProcess program;
        start_program(program, folder, QStringLiteral("@2024-03-05 10:25:00"), kSpeed);
        QVERIFY(program.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(robot_messages(channels).size() == 2, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(refreshes_by_listing(sim, "4321")["10001"] == 1, 20000);
        program.kill();
        QVERIFY(program.waitForFinished(10000));
        const auto robot = robot_messages(channels);
        QCOMPARE(robot[1].first, robot[0].first);
        QCOMPARE(robot[1].second, 200);
        // The webhook had it the first time, and gets nothing twice.
        QCOMPARE(webhook_events(channels), std::vector<std::string>{"signed_out"});
    }

    void a_site_message_on_every_listing_is_one_alert() {
        sitesim::Simulator sim;
        QVERIFY(sim.start());
        QVERIFY(sim.set_knob("require_login", "0"));
        QVERIFY(sim.set_knob("refresh", "message:今日刷新次数已用完"));
        alertsim::AlertSim channels;
        QVERIFY(channels.start());
        DataFolder folder(sim, {plan_of("甲", "10001,10002,10003", "08:00")});
        if (QTest::currentTestFailed())
            return;
        tell_through(folder, channels);
        QProcess program;
        // Half an hour ahead: however slowly a busy machine starts the program, the node is not
        // missed (which would be an alert of its own).
        start_program(program, folder, QStringLiteral("@2024-03-05 07:30:00"), kSpeed);
        QVERIFY(program.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(webhook_events(channels) == std::vector<std::string>{"repeated_site_message"}, 20000);
        QTest::qWait(1500);
        program.kill();
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(refreshes_by_listing(sim, "4321"), (std::map<std::string, int>{{"10001", 2}, {"10002", 2}, {"10003", 2}}));
        QCOMPARE(webhook_events(channels), std::vector<std::string>{"repeated_site_message"});
        const auto robot = robot_messages(channels);
        QCOMPARE(robot.size(), std::size_t{1});
        QVERIFY(robot[0].first.find("今日刷新次数已用完") != std::string::npos);
    }

    // A node fired, and the program went down within its minute: killed, or closed the ordinary
    // way. Started again with autorun in that minute, it sends nothing again, and the next node
    // once.
    void a_restart_in_the_node_minute_sends_nothing_again_data() {
        QTest::addColumn<bool>("killed");
        QTest::newRow("killed") << true;
        QTest::newRow("closed") << false;
    }
    void a_restart_in_the_node_minute_sends_nothing_again() {
        QFETCH(bool, killed);
        testsupport::OwnX11Display desktop(true);
        QVERIFY(desktop.ok());
        sitesim::Simulator sim;
        QVERIFY(sim.start());
        QVERIFY(sim.set_knob("require_login", "0"));
        DataFolder folder(sim, {plan_of("甲", "10001,10002", "08:05"), plan_of("乙", "20001", "08:06")});
        if (QTest::currentTestFailed())
            return;
        {
            // Four times as fast: ten seconds before the node.
            QProcess program;
            start_program(program, folder, QStringLiteral("@2024-03-05 08:04:50"), 4, desktop.name());
            QVERIFY(program.waitForStarted(10000));
            QTRY_COMPARE_WITH_TIMEOUT(arrival_order(sim), (std::vector<std::string>{"10001", "10002"}), 30000);
            if (killed) {
                program.kill();
            } else {
                QVERIFY(close_as_a_person(desktop.name()));
            }
            QVERIFY(program.waitForFinished(10000));
            QCOMPARE(program.exitStatus(), killed ? QProcess::CrashExit : QProcess::NormalExit);
        }
        QProcess program;
        start_program(program, folder, QStringLiteral("@2024-03-05 08:05:10"), 4);
        QVERIFY(program.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(refreshes_by_listing(sim, "4321")["20001"] == 1, 30000);
        QTest::qWait(1500);
        program.kill();
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(arrival_order(sim), (std::vector<std::string>{"10001", "10002", "20001"}));
        store::PlanStore store;
        QVERIFY(store.open(folder.data / "data.db"));
        QCOMPARE(store.read_today_total("2024年3月5日"), 3LL);
        QCOMPARE(fs::status(folder.data / "run_record.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }

    // A run killed before its node and started again 20 minutes after it catches the node up,
    // once; a run closed the ordinary way, or ended with the session or the system (SIGTERM),
    // leaves it passed. Either goes on with the next node.
    void a_run_killed_before_a_node_catches_it_up_and_a_closed_one_does_not_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("killed") << QStringLiteral("killed");
        QTest::newRow("closed") << QStringLiteral("closed");
        QTest::newRow("terminated") << QStringLiteral("terminated");
    }
    void a_run_killed_before_a_node_catches_it_up_and_a_closed_one_does_not() {
        QFETCH(QString, how);
        const bool killed = how == QStringLiteral("killed");
        testsupport::OwnX11Display desktop(true);
        QVERIFY(desktop.ok());
        sitesim::Simulator sim;
        QVERIFY(sim.start());
        QVERIFY(sim.set_knob("require_login", "0"));
        DataFolder folder(sim, {plan_of("甲", "10001", "08:10"), plan_of("乙", "20001", "08:31")});
        if (QTest::currentTestFailed())
            return;
        {
            QProcess program;
            start_program(program, folder, QStringLiteral("@2024-03-05 08:05:00"), 10, desktop.name());
            QVERIFY(program.waitForStarted(10000));
            // The run started: it reads the agent ID first.
            QTRY_VERIFY_WITH_TIMEOUT(requests_to(sim, "/magent/top.aspx") == 1, 20000);
            if (killed)
                program.kill();
            else if (how == QStringLiteral("terminated"))
                program.terminate();
            else
                QVERIFY(close_as_a_person(desktop.name()));
            QVERIFY(program.waitForFinished(10000));
            QCOMPARE(program.exitStatus(), killed ? QProcess::CrashExit : QProcess::NormalExit);
            QVERIFY(arrival_order(sim).empty());
        }
        QProcess program;
        start_program(program, folder, QStringLiteral("@2024-03-05 08:30:00"), 10);
        QVERIFY(program.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(refreshes_by_listing(sim, "4321")["20001"] == 1, 30000);
        QTest::qWait(1500);
        program.kill();
        QVERIFY(program.waitForFinished(10000));
        const std::map<std::string, int> expected =
            killed ? std::map<std::string, int>{{"10001", 1}, {"20001", 1}} : std::map<std::string, int>{{"20001", 1}};
        QCOMPARE(refreshes_by_listing(sim, "4321"), expected);
        store::PlanStore store;
        QVERIFY(store.open(folder.data / "data.db"));
        QCOMPARE(store.read_today_total("2024年3月5日"), killed ? 2LL : 1LL);
    }

    void modal_windows_left_open_hold_nothing() {
        testsupport::OwnX11Display desktop(true);
        QVERIFY(desktop.ok());
        sitesim::Simulator sim;
        QVERIFY(sim.start());
        QVERIFY(sim.set_knob("require_login", "0"));
        DataFolder folder(sim, {plan_of("甲", "10001", "08:02,08:04,08:06")});
        if (QTest::currentTestFailed())
            return;
        QProcess program;
        // Thirty times as fast: a minute takes two seconds.
        start_program(program, folder, QStringLiteral("@2024-03-05 08:00:20"), 30, desktop.name());
        QVERIFY(program.waitForStarted(10000));

        const auto window = [&](const QString& title) {
            const auto found = testsupport::run_xdotool(desktop.name(), {QStringLiteral("search"), QStringLiteral("--name"),
                                                                         QLatin1Char('^') + title + QLatin1Char('$')});
            return found ? found->split(QLatin1Char('\n')).first() : QString();
        };
        const auto click = [&](const QString& in, int x, int y) {
            QVERIFY(testsupport::run_xdotool(desktop.name(), {QStringLiteral("mousemove"), QStringLiteral("--window"), in,
                                                              QString::number(x), QString::number(y), QStringLiteral("click"),
                                                              QStringLiteral("1")}));
        };
        QTRY_VERIFY_WITH_TIMEOUT(!window(QStringLiteral("栖橙")).isEmpty(), 20000);
        // 方案设置, then 保存方案 with nothing filled in: the editor, and "请填写方案名称" over it.
        click(window(QStringLiteral("栖橙")), 141, 416);
        QTRY_VERIFY_WITH_TIMEOUT(!window(QStringLiteral("刷新方案设置")).isEmpty(), 10000);
        click(window(QStringLiteral("刷新方案设置")), 536, 416);
        QTRY_VERIFY_WITH_TIMEOUT(!window(QStringLiteral("信息：")).isEmpty(), 10000);
        QVERIFY(sim.requests().size() <= 1); // at most the agent ID read, before 08:02

        QTRY_VERIFY_WITH_TIMEOUT(refreshes_by_listing(sim, "4321")["10001"] == 3, 30000);
        QVERIFY(!window(QStringLiteral("信息：")).isEmpty());
        QVERIFY(!window(QStringLiteral("刷新方案设置")).isEmpty());
        QCOMPARE(refreshes_by_listing(sim, "4321")["without the agent ID"], 0);
        program.kill();
        QVERIFY(program.waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(AcceleratedRunTests)
#include "accelerated_run_tests.moc"
