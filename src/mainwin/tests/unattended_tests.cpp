// The main window's part in the unattended day: the switches after the plan list's designed
// menu items, the statistics window, and the run that starts by itself once the list is loaded.

#include "testsupport/window_rig.h"
#include "testsupport/clocks.h"
#include "testsupport/scripted_refresher.h"
#include "desktop/run_options.h"
#include "engine/refresher.h"
#include "mainwin/desktop_parts.h"
#include "mainwin/main_window.h"
#include "stats/statistics_window.h"
#include "store/plan_store.h"
#include "store/settings.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Members are built in declaration order: root needs dir, settings needs root, and the rig, built
// last, refers to clock, store, settings and refresher.
struct Fixture {
    QTemporaryDir dir;
    std::filesystem::path root = dir.path().toStdString();
    testsupport::ManualClock clock{{2024, 3, 5, 8, 5, 0, 0}};
    store::PlanStore store;
    store::SettingsFile settings{root / "pz.ini"};
    testsupport::ScriptedRefresher refresher;
    std::unique_ptr<testsupport::WindowRig> rig;
    mainwin::MainWindow* window = nullptr;

    // A null autorun leaves the key out of the file. Any other value is written before the rig
    // builds the window, so the menu's tick and the run's start both begin from it.
    explicit Fixture(const char* autorun = nullptr) {
        if (autorun)
            settings.write("运行", "autorun", autorun);
        QVERIFY(store.open(root / "data.db"));
        common::Plan plan;
        plan.nick = "甲";
        plan.id = "10001";
        plan.times = "08:05";
        plan.sort = "1";
        QVERIFY(store.save_plan(plan));
        // The settings object is passed by address, so a write made later through f.settings is
        // what the window reads the next time its menu opens.
        rig = std::make_unique<testsupport::WindowRig>(testsupport::WindowRig::Parts{
            .clock = clock, .store = store, .database_file = root / "data.db", .refresher = refresher, .settings = &settings});
        window = rig->window.get();
        // Each refresh ends the run, so a test that lets events run comes back.
        refresher.during = [this](const std::string&) { rig->run->stop(); };
    }
    // Shows the window and lets its first activation fill the list, and what that queued run.
    void show() {
        window->show();
        // The status pane stays empty until the first activation has filled the list; QTRY polls
        // it with QTest's default time-out.
        QTRY_VERIFY(!window->pane_text(2).isEmpty());
        // One more pass of the event loop delivers the run that the fill queued, so the autorun
        // tests see it start.
        QCoreApplication::processEvents();
    }
    // The plan list's context menu is found by its object name.
    QMenu* plan_menu() const { return window->findChild<QMenu*>(QStringLiteral("右键")); }
};

// A separator becomes "-", so comparing the lists checks where it sits as well as the texts around
// it.
QStringList texts_of(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

} // namespace

class UnattendedTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void plan_menu_ends_with_the_switches_showing_the_settings() {
        Fixture f("1");
        QMenu* menu = f.plan_menu();
        QVERIFY(menu);
        QCOMPARE(texts_of(menu), (QStringList{QStringLiteral("刷新显示"), QStringLiteral("全部勾选"), QStringLiteral("反向勾选"),
                                              QStringLiteral("取消勾选"), QStringLiteral("删除勾选项"), QStringLiteral("-"),
                                              QStringLiteral("开机自动启动"), QStringLiteral("启动后自动开始刷新"),
                                              QStringLiteral("刷新时阻止系统休眠"), QStringLiteral("刷新统计"),
                                              QStringLiteral("提醒设置")}));
        // The indices follow the list checked just above: 6 to 8 are the three switches and 9 is
        // the statistics item.
        QAction* autostart = menu->actions()[6];
        QAction* autorun = menu->actions()[7];
        QAction* keep_awake = menu->actions()[8];
        QVERIFY(autostart->isCheckable() && autorun->isCheckable() && keep_awake->isCheckable() &&
                !menu->actions()[9]->isCheckable());
        // Keeping the machine awake is on unless the file says "0".
        QVERIFY(!autostart->isChecked() && autorun->isChecked() && keep_awake->isChecked());
        // Triggering a checkable action flips its tick and writes the new value, "0" here.
        keep_awake->trigger();
        QCOMPARE(f.settings.read("运行", "keepawake"), std::string("0"));
        QVERIFY(!keep_awake->isChecked());
        // The menu shows the file as it is when it opens.
        QVERIFY(f.settings.write("运行", "autorun", "0"));
        // Emitting aboutToShow makes the menu read the file again; without it the tick would still
        // show the old value.
        Q_EMIT menu->aboutToShow();
        QVERIFY(!autorun->isChecked());
        // No tray host on this platform: no tray icon, nothing else changes.
        QVERIFY(!f.window->desktop_parts().tray());
    }

    // Closing the statistics window does not destroy it: the second trigger shows the same object
    // again.
    void statistics_opens_one_window_read_afresh() {
        Fixture f;
        f.show();
        QAction* statistics = f.window->desktop_parts().options().statistics_action();
        statistics->trigger();
        stats::StatisticsWindow* window = f.window->desktop_parts().statistics_window();
        QVERIFY(window && window->isVisible());
        window->close();
        statistics->trigger();
        QCOMPARE(f.window->desktop_parts().statistics_window(), window);
        QVERIFY(window->isVisible());
    }

    void alert_settings_item_opens_what_it_is_given_over_the_window() {
        Fixture f;
        QAction* item = f.plan_menu()->actions().last();
        QCOMPARE(item->text(), QStringLiteral("提醒设置"));
        // Nothing to open yet: the item cannot be chosen.
        QVERIFY(!item->isEnabled());
        // Once an opener is set the item becomes enabled, and choosing it passes the main window
        // as the owner.
        QList<QWidget*> opened_over;
        f.window->desktop_parts().set_alert_settings_opener([&](QWidget* owner) { opened_over << owner; });
        QVERIFY(item->isEnabled());
        item->trigger();
        QCOMPARE(opened_over, QList<QWidget*>{f.window});
    }

    void autorun_starts_the_run_once_the_list_is_loaded_data() {
        QTest::addColumn<QString>("autorun");
        QTest::addColumn<bool>("runs");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("0") << "0" << false;
        // A null QString makes the fixture get nullptr, so the key is missing from the file rather
        // than empty.
        QTest::newRow("missing") << QString() << false;
    }
    void autorun_starts_the_run_once_the_list_is_loaded() {
        QFETCH(QString, autorun);
        QFETCH(bool, runs);
        // The QByteArray made by toUtf8() lives until the end of this full expression, so
        // constData() stays valid while the constructor writes the setting.
        Fixture f(autorun.isNull() ? nullptr : autorun.toUtf8().constData());
        f.show();
        // The refresher's hook stops the run after its first refresh, so with autorun on this wait
        // ends after one call.
        QTRY_VERIFY(!f.rig->run->running());
        QCOMPARE(f.refresher.calls, runs ? std::vector<std::string>{"10001"} : std::vector<std::string>{});
        // With no run ever started, pane 1 stays empty instead of showing the stopped text.
        QCOMPARE(f.window->pane_text(1), runs ? QStringLiteral("任务已经停止") : QString());
        if (runs)
            QVERIFY(f.window->log_text().find("甲 10001  成功") != std::string::npos);
    }
};

QTEST_MAIN(UnattendedTests)
#include "unattended_tests.moc"
