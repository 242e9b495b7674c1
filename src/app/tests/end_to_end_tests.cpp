// The wired program against the site simulator: a plan due now, start pressed, and what the
// agent sees and the site receives, the designed message box included.

#include "app/program.h"
#include "common/clock.h"
#include "site/hosts.h"
#include "store/plan_store.h"
#include "store/settings.h"
#include "site-sim/simulator.h"
#include "testsupport/clocks.h"
#include "testsupport/message_box_recorder.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <fstream>

namespace {

const common::LocalTime kAt0805{2024, 3, 5, 8, 5, 0, 0};
const std::string kToday = "2024年3月5日";

std::string refresh_target(const std::string& agent, const std::string& id) {
    return "/Magent/House/HouseListAction.aspx?businesstype=cs&page=1&pagesize=20&flag=1&agentid=" + agent +
           "&mendianID=0&action=refhouse&houseid=" + id +
           "&pageurl=%2fmagent%2fhouse%2fhouselist.aspx%3fbusinesstype%3dcs%26page%3d1%26pagesize%3d20%26flag%3d1";
}

// Signed in before start-up, as a saved jar after a restart; both site hosts at the simulator;
// one plan 甲 of `ids`, due at 08:05.
void prepare_data_folder(sitesim::Simulator& sim, const std::filesystem::path& data, const std::string& ids) {
    std::filesystem::create_directories(data);
    const store::SettingsFile settings(data / "pz.ini");
    QVERIFY(site::write_site_hosts(settings, {sim.host(), sim.host()}));
    std::ofstream(data / "cookies.txt") << sim.netscape_cookie_line(sim.sign_in()) << "\n";
    store::PlanStore plans;
    QVERIFY(plans.open(data / "data.db"));
    common::Plan plan;
    plan.nick = "甲";
    plan.id = ids;
    plan.times = "08:00,08:05";
    plan.sort = "1";
    plan.numall = "6";
    QVERIFY(plans.save_plan(plan));
}

// The simulator, and a data folder in a temporary home prepared for it as above.
struct SignedInSite {
    sitesim::Simulator sim;
    QTemporaryDir home;
    std::filesystem::path data = std::filesystem::path(home.path().toStdString()) / "data";

    // False, with the test failed, when the simulator or the folder could not be made.
    bool ready(const std::string& ids) {
        if (!sim.start())
            return false;
        prepare_data_folder(sim, data, ids);
        return !QTest::currentTestFailed();
    }
};

// The wired program over `data`, its window shown and its first activation done (the list read,
// today's total shown); null when it could not start. `agent_id`, when given, is known already,
// as after a press of 我已登录.
std::unique_ptr<app::Program> shown_program(const std::filesystem::path& data, const common::Clock& clock,
                                            int time_limit, const char* agent_id) {
    auto program = std::make_unique<app::Program>(data, app::Program::Seams{.clock = clock, .refresh_time_limit = time_limit});
    if (!program->ready())
        return nullptr;
    if (agent_id)
        program->session().set_agent_id(agent_id);
    program->window().show();
    if (!QTest::qWaitFor([&] { return program->window().pane_text(2) == QStringLiteral("今日发布:0"); }, 5000))
        return nullptr;
    return program;
}

QPushButton* button(mainwin::MainWindow& window, const char* name) {
    return window.findChild<QPushButton*>(QString::fromUtf8(name));
}

} // namespace

class EndToEndTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void a_due_plan_refreshes_through_the_site() {
        SignedInSite site;
        QVERIFY(site.ready("10001,10002,10003"));
        sitesim::Simulator& sim = site.sim;
        const std::filesystem::path& data = site.data;
        QVERIFY(sim.set_knob("refresh.10001", "silent||success"));
        QVERIFY(sim.set_knob("refresh.10002", "message:稍后再试"));
        QVERIFY(sim.set_knob("refresh.10003", "success"));

        testsupport::MessageBoxRecorder boxes;
        testsupport::ManualClock clock(kAt0805);
        const auto started = shown_program(data, clock, 1, "4321");
        QVERIFY(started);
        app::Program& program = *started;
        mainwin::MainWindow& window = program.window();

        button(window, "按钮开始操作")->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.log_text().ends_with("08:05:00  甲 10003  成功\r\n"), 20000);
        QVERIFY(program.run().running());
        QCOMPARE(window.log_text(), std::string("操作记录....\r\n"
                                                "08:05:00  甲 符合时间节点\r\n"
                                                "08:05:00  甲 正在刷新\r\n"
                                                "08:05:00  甲 10001  成功\r\n"
                                                "08:05:00  甲 10002  稍后再试\r\n"
                                                "08:05:00  甲 10003  成功\r\n"));
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(window.pane_text(2), QStringLiteral("今日发布:2"));
        auto* list = window.findChild<QTreeWidget*>(QStringLiteral("超级列表框1"));
        QCOMPARE(list->topLevelItem(0)->text(3), QStringLiteral("2"));

        store::PlanStore check;
        QVERIFY(check.open(data / "data.db"));
        const common::Plan after = check.load_plan_by_name("甲");
        QCOMPARE(after.progress, std::string("10003"));
        QCOMPARE(after.today, std::string("2"));
        QCOMPARE(after.date1, kToday);
        QCOMPARE(check.read_today_total(kToday), 2LL);

        std::vector<std::string> targets;
        for (const auto& request : sim.requests())
            targets.push_back(request.target);
        const std::vector<std::string> expected{refresh_target("4321", "10001"), refresh_target("4321", "10001"),
                                                refresh_target("4321", "10002"), refresh_target("4321", "10002"),
                                                refresh_target("4321", "10003")};
        QCOMPARE(targets, expected);
        // Signed in through the jar alone: the login window never opened, so no browser started.
        QVERIFY(!program.browser().running());
        button(window, "按钮停止")->click();
        window.hide();
    }

    // A plan saved in the plan editor while another plan's listings go out is seen by the run at
    // once, whether or not the plan list shows it yet: its node of this minute goes out late,
    // once, instead of being passed by unseen.
    void a_plan_saved_in_the_editor_during_a_firing_is_sent() {
        SignedInSite site;
        QVERIFY(site.ready("10001,10002,10003"));
        sitesim::Simulator& sim = site.sim;
        const std::filesystem::path& data = site.data;
        QVERIFY(sim.set_knob("fault_path", "/Magent/House/HouseListAction.aspx"));
        QVERIFY(sim.set_knob("delay_ms", "300"));

        testsupport::MessageBoxRecorder boxes;
        testsupport::ManualClock clock(kAt0805);
        const auto started = shown_program(data, clock, 5, "4321");
        QVERIFY(started);
        app::Program& program = *started;
        mainwin::MainWindow& window = program.window();
        button(window, "按钮开始操作")->click();
        QTRY_VERIFY_WITH_TIMEOUT(sim.requests().size() == 1, 10000);

        // The editor is modal: what the agent does in it is done once it is open.
        QTimer::singleShot(0, this, [&] {
            QWidget* editor = QApplication::activeModalWidget();
            QVERIFY(editor && editor->windowTitle() == QStringLiteral("刷新方案设置"));
            editor->findChild<QLineEdit*>(QStringLiteral("编辑框方案名称"))->setText(QStringLiteral("新"));
            editor->findChild<QPlainTextEdit*>(QStringLiteral("编辑框编号"))->setPlainText(QStringLiteral("20001"));
            editor->findChild<QPlainTextEdit*>(QStringLiteral("编辑框时间"))->setPlainText(QStringLiteral("08:05"));
            editor->findChild<QRadioButton*>(QStringLiteral("单选框定点刷新"))->click();
            // Two minutes pass while the agent types, and the slow plan is still being sent.
            clock.set({2024, 3, 5, 8, 7, 0, 0});
            editor->findChild<QPushButton*>(QStringLiteral("按钮保存方案"))->click();
            QTRY_VERIFY_WITH_TIMEOUT(std::ranges::count_if(sim.requests(), [](const auto& r) {
                                         return r.target.find("houseid=20001") != std::string::npos;
                                     }) == 1,
                                     10000);
            editor->close();
        });
        button(window, "按钮刷新设置")->click();
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("保存成功")});
        QVERIFY(window.log_text().find("08:07:00  新 符合时间节点 08:05（迟到 2 分钟补发）\r\n") != std::string::npos);
        std::vector<std::string> order;
        for (const auto& request : sim.requests())
            order.push_back(request.target.substr(request.target.find("houseid=") + 8, 5));
        QCOMPARE(order, (std::vector<std::string>{"10001", "10002", "10003", "20001"}));
        button(window, "按钮停止")->click();
        window.hide();
    }

    // Stopped by the site's sign-out, the run goes on by itself once 我已登录 (here: what it does
    // to the session) reads an agent ID again; the node that passed meanwhile (08:10) goes out
    // late.
    void a_new_sign_in_lets_a_signed_out_run_go_on() {
        SignedInSite site;
        QVERIFY(site.ready("10001"));
        sitesim::Simulator& sim = site.sim;
        const std::filesystem::path& data = site.data;
        QVERIFY(sim.sign_out_everywhere());
        testsupport::MessageBoxRecorder boxes;
        testsupport::ManualClock clock(kAt0805);
        const auto started = shown_program(data, clock, 1, "4321");
        QVERIFY(started);
        app::Program& program = *started;
        mainwin::MainWindow& window = program.window();
        common::Plan plan = program.store().load_plan_by_name("甲");
        plan.times = "08:05,08:10";
        QVERIFY(program.store().save_plan(plan));
        button(window, "按钮开始操作")->click();
        QTRY_VERIFY_WITH_TIMEOUT(program.run().waiting_for_sign_in(), 10000);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("您未登录账号")});
        QVERIFY(button(window, "按钮开始操作")->isEnabled());

        QVERIFY(sim.set_knob("require_login", "0"));
        clock.set({2024, 3, 5, 8, 12, 0, 0});
        program.session().set_agent_id("4321");
        QTRY_VERIFY_WITH_TIMEOUT(window.log_text().ends_with("08:12:00  甲 10001  成功\r\n"), 10000);
        QVERIFY(program.run().running());
        QVERIFY(window.log_text().find("08:12:00  已重新登录，刷新自动继续\r\n") != std::string::npos);
        QVERIFY(window.log_text().find("08:12:00  甲 符合时间节点 08:10（迟到 2 分钟补发）\r\n") != std::string::npos);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("您未登录账号")});
        button(window, "按钮停止")->click();
        window.hide();
    }

    // After a restart (or an autorun) the jar still holds yesterday's sign-in but nobody pressed
    // 我已登录: the run reads the agent ID before it sends anything, and a site that checks the
    // ID credits every refresh. Signed out, it stops at once with one box, which waits for
    // nobody: the window's clock ticks beneath it.
    void a_run_reads_the_agent_id_before_it_sends() {
        SignedInSite site;
        QVERIFY(site.ready("10001,10002"));
        sitesim::Simulator& sim = site.sim;
        const std::filesystem::path& data = site.data;
        QVERIFY(sim.set_knob("check_agent", "1"));
        QVERIFY(sim.set_knob("agent_id", "8765"));

        testsupport::ManualClock clock(kAt0805);
        const auto started = shown_program(data, clock, 1, nullptr);
        QVERIFY(started);
        app::Program& program = *started;
        mainwin::MainWindow& window = program.window();
        auto* start = button(window, "按钮开始操作");
        start->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.log_text().ends_with("08:05:00  甲 10002  成功\r\n"), 20000);
        QVERIFY(window.log_text().find("08:05:00  已读取经纪人ID\r\n") != std::string::npos);
        QCOMPARE(program.session().agent_id(), std::string("8765"));
        const auto requests = sim.requests();
        QCOMPARE(requests.size(), std::size_t{3});
        QCOMPARE(requests[0].target, std::string("/magent/top.aspx"));
        QCOMPARE(requests[1].target, refresh_target("8765", "10001"));
        button(window, "按钮停止")->click();

        // Signed out on the site, and the ID forgotten (a restart): no refresh goes out.
        program.session().set_agent_id("");
        QVERIFY(sim.sign_out_everywhere());
        QVERIFY(sim.clear_requests());
        clock.set({2024, 3, 5, 8, 0, 0, 0});
        QStringList shown;
        int ticks_under_box = 0;
        connect(&window, &mainwin::MainWindow::clock_ticked, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown << box->windowTitle() + QLatin1Char('|') + box->text();
                if (++ticks_under_box == 2)
                    QTest::keyClick(box, Qt::Key_Return);
            }
        });
        start->click();
        QTRY_VERIFY_WITH_TIMEOUT(program.run().waiting_for_sign_in(), 20000);
        // The node it leaves unsent is named.
        QVERIFY(window.log_text().ends_with("08:00:00  读取经纪人ID：未登录账号\r\n"
                                            "08:00:00  甲 未刷新时间节点 08:00（未登录账号）\r\n"
                                            "08:00:00  重新登录后刷新自动继续\r\n"));
        QCOMPARE(window.pane_text(1), QStringLiteral("任务已经停止"));
        QVERIFY(start->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(ticks_under_box >= 2 && !QApplication::activeModalWidget(), 10000);
        QCOMPARE(shown.first(), QStringLiteral("信息：|您未登录账号"));
        QCOMPARE(sim.requests().size(), std::size_t{1});
        window.hide();
    }
};

QTEST_MAIN(EndToEndTests)
#include "end_to_end_tests.moc"
