/*
 * Exercises the main window end to end through Fixture, which builds a real window with WindowRig
 * over a database in a temporary folder, a manual clock at 08:05:00 and a scripted refresher that
 * records every id it is asked to send. Each test follows the same order: make_window, then add
 * plans through the store, then show, whose first activation fills the list. The tests then drive
 * the window through its buttons, its list's pop-up menu, the clock and the refresher's hooks.
 * They check the list rows, the operation log text, the status panes and what was stored.
 */
#include "common/clock.h"
#include "mainwin/lock_window.h"
#include "mainwin/power_off.h"
#include "engine/refresher.h"
#include "mainwin/main_window.h"
#include "mainwin/operation_log.h"
#include "mainwin/paint_pacer.h"
#include "store/plan_store.h"
#include "store/sqlite.h"
#include "testsupport/clocks.h"
#include "testsupport/message_box_recorder.h"
#include "testsupport/power_off_recorder.h"
#include "testsupport/scripted_refresher.h"
#include "testsupport/window_rig.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QMessageBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <memory>

using mainwin::MainWindow;

namespace {

// The fixture clock's starting moment. kToday is the same day written as the store keys its
// per-day counts, so counts for it are "today" while one stored under 2024年3月4日 is not.
const common::LocalTime kAt0805{.year = 2024, .month = 3, .day = 5, .hour = 8, .minute = 5, .second = 0};
const std::string kToday = "2024年3月5日";

// fromStdString reads the bytes as UTF-8, which keeps the Chinese names intact.
QString q(const std::string& text) { return QString::fromStdString(text); }

// Builds an expected list from UTF-8 literals, so it compares equal to texts the window shows.
QStringList texts(std::initializer_list<const char*> items) {
    QStringList list;
    for (const char* text : items)
        list << QString::fromUtf8(text);
    return list;
}

// The same for recorded strings, such as the ids in refresher.calls.
QStringList texts(const std::vector<std::string>& items) {
    QStringList list;
    for (const std::string& text : items)
        list << q(text);
    return list;
}

// A real window over a database in a temporary folder, with the clock at 08:05:00.
struct Fixture {
    // Holds the database for one test; the folder and everything in it go when the fixture is
    // destroyed.
    QTemporaryDir dir;
    testsupport::ManualClock clock{kAt0805};
    store::PlanStore store;
    testsupport::ScriptedRefresher refresher;
    // The name handed to each plan editor opening, in order; an empty entry is an opening for a
    // new plan.
    QStringList editor_opened;
    // Runs inside the editor call, standing in for whatever the editor would save before it
    // returns.
    std::function<void()> editor_action;
    // Null unless a test sets it before make_window: the countdown then runs but nothing is
    // switched off.
    mainwin::PowerOff* power_off = nullptr;
    // Read through a lambda each time the window asks, so a test may set it after the window
    // exists.
    std::string unlock_password;
    // Declared after clock, store and refresher, so it is destroyed first, while the parts the
    // window refers to still exist.
    std::unique_ptr<testsupport::WindowRig> rig;
    MainWindow* window = nullptr;

    // Under a data subfolder; add_twin writes to this path, so it works only for fixtures built by
    // make_window().
    std::filesystem::path database_file() const { return std::filesystem::path(dir.path().toStdString()) / "data" / "data.db"; }

    // Replaces any earlier rig. The editor and password lambdas capture the fixture, which
    // outlives the rig.
    void make_window(const std::filesystem::path& file) {
        rig = std::make_unique<testsupport::WindowRig>(testsupport::WindowRig::Parts{
            .clock = clock,
            .store = store,
            .database_file = file,
            .refresher = refresher,
            .open_plan_editor =
                [this](QWidget*, const std::string& name) {
                    editor_opened << q(name);
                    if (editor_action)
                        editor_action();
                },
            .power_off = power_off,
            .unlock_password = [this] { return unlock_password; },
        });
        window = rig->window.get();
    }
    void make_window() { make_window(database_file()); }

    // The default time 08:05 equals the clock, so a plan added with it is due as soon as a run
    // starts. numall shows as the row's refresh count.
    void add_plan(const std::string& nick, const std::string& ids, const std::string& times = "08:05",
                  const std::string& numall = "2") {
        common::Plan plan;
        plan.nick = nick;
        plan.id = ids;
        plan.times = times;
        plan.sort = "1";
        plan.sort1 = "1";
        plan.numall = numall;
        QVERIFY(store.save_plan(plan));
    }

    // A second row of the same name, as older databases may hold (a save keeps only one).
    void add_twin(const std::string& nick) {
        // Writes the row directly in SQL because save_plan keeps one row per name. The twin gets
        // id 9 and no numall.
        store::Database db;
        QVERIFY(db.open(database_file()));
        store::Statement insert(db, "insert into data (nick, id, times, sort) values (?1, '9', '08:05', '1')");
        QVERIFY(insert.run({nick}));
    }

    // Shows the window and waits for its first activation to fill the list.
    void show() {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Pane 2 gets its "今日发布:N" text on the first activation, the same step that fills the
        // list, so a nonempty pane means the rows are there.
        QTRY_VERIFY(!window->pane_text(2).isEmpty());
    }

    // Controls are found by their object names, the same names the controls test checks.
    QTreeWidget* list() const { return window->findChild<QTreeWidget*>(QStringLiteral("超级列表框1")); }
    QPushButton* button(const char* name) const { return window->findChild<QPushButton*>(QString::fromUtf8(name)); }

    QStringList column(int col) const {
        QStringList cells;
        for (int i = 0; i < list()->topLevelItemCount(); ++i)
            cells << list()->topLevelItem(i)->text(col);
        return cells;
    }
    // One character per row from the top: '1' for a checked box in column 0, '0' otherwise. Four
    // rows with the second ticked give "0100".
    QString ticks() const {
        QString marks;
        for (int i = 0; i < list()->topLevelItemCount(); ++i)
            marks += list()->topLevelItem(i)->checkState(0) == Qt::Checked ? u'1' : u'0';
        return marks;
    }
    // The reverse of ticks(): the nth mark sets the nth row's box.
    void set_ticks(const QString& marks) {
        for (int i = 0; i < marks.size(); ++i)
            list()->topLevelItem(i)->setCheckState(0, marks[i] == u'1' ? Qt::Checked : Qt::Unchecked);
    }
    // Triggers the first action of the pop-up menu "右键" whose text matches, without opening the
    // menu; no match fails the test.
    void menu_item(const QString& text) {
        auto* menu = window->findChild<QMenu*>(QStringLiteral("右键"));
        QVERIFY(menu);
        for (QAction* action : menu->actions()) {
            if (action->text() == text) {
                action->trigger();
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no menu item ") + text));
    }
    // Presses start and lets the run send what is due.
    void press_start() {
        QTest::mouseClick(button("按钮开始操作"), Qt::LeftButton);
        settle();
    }
    // The one-millisecond wait turns the event loop once before busy() is polled, giving queued
    // work from the click its chance to start. The run then has up to ten seconds to go idle.
    void settle() {
        QTest::qWait(1);
        QTRY_VERIFY_WITH_TIMEOUT(!rig->run->busy(), 10000);
    }
    // Ids sent so far, as a QStringList for QCOMPARE.
    QStringList calls() const { return texts(refresher.calls); }
};

} // namespace

class MainWindowTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Several tests close or hide the window; without this, closing the last window would quit the
    // application mid-run.
    void initTestCase() {
        // Closing the window in a test must not end the test program.
        QApplication::setQuitOnLastWindowClosed(false);
    }

    // One row per designed control: object name, class, geometry inside its parent, and caption
    // (empty where none is compared).
    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QString>("caption");
        QTest::newRow("group") << "分组框1" << "QGroupBox" << QRect(0, 3, 458, 397) << "方案列表  勾选ID右键可删除方案";
        QTest::newRow("list") << "超级列表框1" << "QTreeWidget" << QRect(1, 21, 455, 373) << "";
        QTest::newRow("label") << "标签1" << "QLabel" << QRect(312, 213, 96, 32) << "";
        QTest::newRow("log") << "编辑框记录" << "QPlainTextEdit" << QRect(459, 11, 403, 386) << "";
        QTest::newRow("login") << "按钮登录网站" << "QPushButton" << QRect(5, 400, 80, 32) << "登录网站";
        QTest::newRow("settings") << "按钮刷新设置" << "QPushButton" << QRect(101, 400, 80, 32) << "方案设置";
        QTest::newRow("start") << "按钮开始操作" << "QPushButton" << QRect(212, 400, 80, 32) << "开始操作";
        QTest::newRow("stop") << "按钮停止" << "QPushButton" << QRect(317, 400, 80, 32) << "停止";
        QTest::newRow("date") << "日期框1" << "QDateTimeEdit" << QRect(464, 401, 168, 24) << "";
        QTest::newRow("shutdown") << "选择框1" << "QCheckBox" << QRect(632, 400, 104, 24) << "定时关机";
        QTest::newRow("lock") << "按钮锁定界面" << "QPushButton" << QRect(775, 400, 77, 24) << "锁定界面";
        QTest::newRow("status") << "状态条1" << "QWidget" << QRect(0, 455, 862, 20) << "";
    }
    // inherits() checks by class name, so a subclass also passes. Captions are compared only for
    // buttons, the check box among them, and for the group box title.
    void controls() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QRect, place);
        QFETCH(QString, caption);
        Fixture f;
        f.make_window();
        auto* control = f.window->findChild<QWidget*>(name);
        QVERIFY(control);
        QVERIFY(control->inherits(kind.toLatin1().constData()));
        QCOMPARE(control->geometry(), place);
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            QCOMPARE(button->text(), caption);
        if (auto* group = qobject_cast<QGroupBox*>(control))
            QCOMPARE(group->title(), caption);
    }

    // The window right after construction, before it is ever shown.
    void initial_state() {
        Fixture f;
        f.make_window();
        MainWindow& w = *f.window;
        QCOMPARE(w.windowTitle(), QStringLiteral("栖橙"));
        QCOMPARE(w.log_text(), std::string("操作记录....\r\n"));
        QCOMPARE(f.column(0), QStringList());
        QStringList titles;
        QList<int> widths;
        for (int c = 0; c < f.list()->columnCount(); ++c) {
            titles << f.list()->headerItem()->text(c);
            widths << f.list()->columnWidth(c);
        }
        // The header texts are compared in column order, then the column widths.
        QCOMPARE(titles, texts({"ID", "方案名", "刷新次数", "已刷新"}));
        QCOMPARE(widths, (QList<int>{50, 200, 100, 100}));

        QList<int> pane_widths;
        for (int i = 0; i < 4; ++i)
            pane_widths << w.findChild<QLabel*>(QStringLiteral("状态条1_窗格%1").arg(i))->width();
        QCOMPARE(pane_widths, (QList<int>{60, 280, 200, 200}));
        QCOMPARE(w.pane_text(0), QStringLiteral("状态栏"));

        auto* date = w.findChild<QDateTimeEdit*>(QStringLiteral("日期框1"));
        QCOMPARE(date->displayFormat(), QStringLiteral("yyyy/MM/dd HH:mm:ss ddd"));
        QCOMPARE(date->dateTime(), QDateTime(QDate(2024, 3, 5), QTime(8, 5, 0)));
        QVERIFY(!w.findChild<QCheckBox*>(QStringLiteral("选择框1"))->isChecked());
        QVERIFY(w.findChild<QLabel*>(QStringLiteral("标签1"))->isHidden());

        // The clock ticks every second while the window is shown, and not at all while hidden.
        auto* timer = w.findChild<QTimer*>(QStringLiteral("时钟1"));
        // The clock timer is found by name and is inactive until the first show.
        QVERIFY(timer && !timer->isActive());
        f.show();
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 1000);
        // The spy waits up to two seconds, twice the interval, for at least one clock_ticked.
        QSignalSpy ticks(&w, &MainWindow::clock_ticked);
        QVERIFY(ticks.wait(2000));
        w.hide();
        QVERIFY(!timer->isActive());

        QStringList items;
        for (QAction* action : w.findChild<QMenu*>(QStringLiteral("右键"))->actions())
            items << action->text();
        // The designed five come first; the switches of the unattended day follow them.
        QCOMPARE(items.mid(0, 5), texts({"刷新显示", "全部勾选", "反向勾选", "取消勾选", "删除勾选项"}));
    }

    // Two ways to break the database path: a folder where the file should be, or 4096 bytes of 'x'
    // that are not a database file.
    void database_failure_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("folder in place of the file") << "folder";
        QTest::newRow("not a database") << "garbage";
    }
    void database_failure() {
        QFETCH(QString, what);
        Fixture f;
        const auto file = std::filesystem::path(f.dir.path().toStdString()) / "data.db";
        if (what == u"folder")
            std::filesystem::create_directories(file);
        else
            std::ofstream(file) << std::string(4096, 'x');
        // Created before the window, so it records the box the constructor shows when the database
        // fails to open.
        testsupport::MessageBoxRecorder boxes;
        f.make_window(file);
        QVERIFY(!f.window->database_open());
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("数据库连接失败")});
    }

    // Zero plans shows an empty list with "今日发布:0". Three plans with two successes today shows
    // three rows and "今日发布:2".
    void first_activation_data() {
        QTest::addColumn<int>("plans");
        QTest::addColumn<int>("successes_today");
        QTest::newRow("empty table") << 0 << 0;
        QTest::newRow("three plans") << 3 << 2;
    }
    void first_activation() {
        QFETCH(int, plans);
        QFETCH(int, successes_today);
        Fixture f;
        f.make_window();
        // The second name holds both kinds of quote, to show names are stored and shown verbatim.
        const std::vector<std::string> names = {"早班", "晚班's \"plan\"", "午班"};
        for (int i = 0; i < plans; ++i)
            f.add_plan(names[static_cast<std::size_t>(i)], "1", "08:05", std::to_string(10 * (i + 1)));
        if (plans > 0)
            f.store.set_today_plan_count(names[0], kToday);
        for (int i = 0; i < successes_today; ++i)
            f.store.count_one_success_today(kToday);
        // A success on the previous day must not enter today's total: with two today the pane
        // still reads 2.
        f.store.count_one_success_today("2024年3月4日");
        f.show();
        QCOMPARE(f.window->pane_text(2), QStringLiteral("今日发布:%1").arg(successes_today));
        if (plans == 0) {
            QCOMPARE(f.column(0), QStringList());
            return;
        }
        QCOMPARE(f.column(0), texts({"1", "2", "3"}));
        QCOMPARE(f.column(1), texts({"早班", "晚班's \"plan\"", "午班"}));
        QCOMPARE(f.column(2), texts({"10", "20", "30"}));
        // Only the first plan has a count for today, so only its column 3 shows a number; the
        // others stay empty.
        QCOMPARE(f.column(3), texts({"1", "", ""}));
        QCOMPARE(f.ticks(), QStringLiteral("000"));
    }

    // Each row gives a menu item and the ticks before and after it, for rows a to d. Inverting
    // "0110" gives "1001".
    void tick_items_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("tick all") << "全部勾选" << "0100" << "1111";
        QTest::newRow("invert") << "反向勾选" << "0110" << "1001";
        QTest::newRow("untick all") << "取消勾选" << "1101" << "0000";
    }
    void tick_items() {
        QFETCH(QString, item);
        QFETCH(QString, before);
        QFETCH(QString, after);
        Fixture f;
        f.make_window();
        for (const char* name : {"a", "b", "c", "d"})
            f.add_plan(name, "1");
        f.show();
        f.set_ticks(before);
        f.menu_item(item);
        QCOMPARE(f.ticks(), after);
    }

    // Deletion by name with a duplicate name and quotes. The rows are 甲, 乙, a twin of 甲, O'Brien
    // "x" and 丙; 丁 is added later.
    void delete_ticked() {
        Fixture f;
        f.make_window();
        for (const char* name : {"甲", "乙"})
            f.add_plan(name, "1");
        f.add_twin("甲");
        for (const char* name : {"O'Brien \"x\"", "丙"})
            f.add_plan(name, "1");
        f.show();
        // Five rows, the twin included, before 丁 is added.
        QCOMPARE(f.column(1).size(), 5);

        // Nothing ticked: nothing goes, the list is read again (a plan added meanwhile shows).
        f.add_plan("丁", "1");
        f.menu_item(QStringLiteral("删除勾选项"));
        QCOMPARE(f.column(1), texts({"甲", "乙", "甲", "O'Brien \"x\"", "丙", "丁"}));

        // The first 甲 ticked takes its twin along; a quote in a name is only a character.
        f.set_ticks(QStringLiteral("100100"));
        f.menu_item(QStringLiteral("删除勾选项"));
        QCOMPARE(f.column(1), texts({"乙", "丙", "丁"}));
        QCOMPARE(f.column(0), texts({"1", "2", "3"}));
        QVERIFY(f.store.load_plan_by_name("甲").empty());
        QVERIFY(f.store.load_plan_by_name("O'Brien \"x\"").empty());
        QCOMPARE(f.store.load_plan_by_name("乙").nick, std::string("乙"));
    }

    void plan_editor_openings() {
        Fixture f;
        f.make_window();
        f.add_plan("早班", "1");
        f.add_plan("晚班", "2");
        f.show();
        // Clicks go to the viewport, the widget that receives mouse events on the rows.
        QWidget* viewport = f.list()->viewport();

        // Nothing selected: a double click opens nothing.
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(200, 300));
        QCOMPARE(f.editor_opened, QStringList());

        const QRect second = f.list()->visualItemRect(f.list()->topLevelItem(1));
        // A single click selects the second row first; the double click then opens the editor for
        // that row's name.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, second.center());
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, second.center());
        QCOMPARE(f.editor_opened, QStringList{QStringLiteral("晚班")});
        QCOMPARE(f.window->edited_plan_name(), std::string("晚班"));

        // "方案设置" opens the editor for a new plan; the list shows what the editor saved.
        f.editor_action = [&f] { f.add_plan("新方案", "3"); };
        f.button("按钮刷新设置")->click();
        QCOMPARE(f.editor_opened.last(), QString());
        QCOMPARE(f.window->edited_plan_name(), std::string());
        QCOMPARE(f.column(1), texts({"早班", "晚班", "新方案"}));
    }

    // A line break inside one logged line becomes a space, so "第一行\n第二行\r\n" shows as one line.
    void log_shows_one_line_per_log_line() {
        Fixture f;
        f.make_window();
        f.window->append_log_line("08:05:00  甲 1  第一行\n第二行\r\n");
        f.window->append_log_line("08:05:01  乙\r\n");
        QCOMPARE(f.window->log_text(), std::string("操作记录....\r\n08:05:00  甲 1  第一行 第二行\r\n08:05:01  乙\r\n"));
        auto* box = f.window->findChild<QPlainTextEdit*>(QStringLiteral("编辑框记录"));
        // Blocks: the header, the two lines and the empty last one, so four.
        QCOMPARE(box->blockCount(), 4); // three lines and the empty one the caret waits on
        QVERIFY(box->textCursor().atEnd());

        // A caret put elsewhere, or text selected up to the end, does not take the next line
        // elsewhere or lose the selected text.
        const std::string before = f.window->log_text();
        // Moves the caret to position 3 to test that appending still goes to the end.
        QTextCursor caret = box->textCursor();
        caret.setPosition(3);
        box->setTextCursor(caret);
        f.window->append_log_line("08:05:02  丙\r\n");
        caret.setPosition(3);
        // Selects from position 3 to the end; the next line must still append after the selection
        // without replacing it.
        caret.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        box->setTextCursor(caret);
        f.window->append_log_line("08:05:03  丁\r\n");
        QCOMPARE(f.window->log_text(), before + "08:05:02  丙\r\n08:05:03  丁\r\n");
        QVERIFY(box->textCursor().atEnd() && !box->textCursor().hasSelection());

        // A megabyte-long site message shows cut short instead of holding the window; lines
        // close behind each other go into the box together, within a quarter of a second.
        f.window->append_log_line("08:05:02  丙 3  " + std::string(1'000'000, 'x') + "\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(box->blockCount(), 7, 1000);
        const QString shown = box->document()->findBlockByNumber(5).text();
        QCOMPARE(shown.size(), mainwin::OperationLog::kMaxLineLength + 1);
        QVERIFY(shown.startsWith(QStringLiteral("08:05:02  丙 3  xxx")));
        QVERIFY(shown.endsWith(QStringLiteral("x…")));
    }

    // PaintPacer alone, on a bare widget: disabled updates stand for painting held back.
    void changes_close_behind_each_other_are_painted_together() {
        QWidget target;
        mainwin::PaintPacer pacer(&target);
        // A first change shows at once, and so does one after a quiet spell: nothing waits.
        pacer.changing();
        QVERIFY(target.updatesEnabled());
        // Waiting kIntervalMs plus 50 ms lets the pause begun by the first change run out.
        QTest::qWait(mainwin::PaintPacer::kIntervalMs + 50);
        pacer.changing();
        QVERIFY(target.updatesEnabled());
        // Changes close behind it are held until the pause that began with it ends.
        pacer.changing();
        QVERIFY(!target.updatesEnabled());
        pacer.changing();
        QVERIFY(!target.updatesEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(target.updatesEnabled(), 2000);
        // That painting begins a pause of its own.
        pacer.changing();
        QVERIFY(!target.updatesEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(target.updatesEnabled(), 2000);
    }

    // 早班 (ids 101, 102) is due at 08:05; 晚班 at 18:05 is not, so only 早班's ids are sent. For id 102
    // the script presses stop and returns the site's "used up" answer.
    void run_refreshes_logs_and_counts() {
        Fixture f;
        f.make_window();
        f.add_plan("早班", "101,102");
        f.add_plan("晚班", "201", "18:05");
        f.show();
        QPushButton* start = f.button("按钮开始操作");
        bool start_was_disabled = false;
        f.refresher.script = [&](const std::string& id) -> std::string {
            // Records whether start was disabled while a send was in progress.
            start_was_disabled = !start->isEnabled();
            if (id == "102") {
                f.button("按钮停止")->click();
                return "今日刷新次数已用完";
            }
            return {};
        };
        f.press_start();

        QCOMPARE(f.window->log_text(), std::string("操作记录....\r\n"
                                                   "08:05:00  早班 符合时间节点\r\n"
                                                   "08:05:00  早班 正在刷新\r\n"
                                                   "08:05:00  早班 101  成功\r\n"
                                                   "08:05:00  早班 102  今日刷新次数已用完\r\n"));
        // The recorded calls hold 102 twice.
        QCOMPARE(f.calls(), texts({"101", "102", "102"}));
        QVERIFY(start_was_disabled);
        QVERIFY(start->isEnabled());
        QVERIFY(!f.rig->run->running());
        QCOMPARE(f.window->pane_text(1), QStringLiteral("任务已经停止"));
        QCOMPARE(f.window->pane_text(2), QStringLiteral("今日发布:1"));
        // Only 101 succeeded, so 早班 shows 1 for today and the day's total is 1; 晚班 stays empty.
        QCOMPARE(f.column(3), texts({"1", ""}));
        const common::Plan plan = f.store.load_plan_by_name("早班");
        QCOMPARE(plan.today, std::string("1"));
        QCOMPARE(plan.date1, kToday);
        QCOMPARE(f.store.read_today_total(kToday), 1LL);
    }

    // The pane shows the clock's time of day: starting at 08:05:00 and advancing 7 s gives 8时5分7秒.
    void the_status_shows_the_running_time_each_second() {
        Fixture f;
        f.make_window();
        f.show();
        f.press_start();
        QCOMPARE(f.window->pane_text(1), QStringLiteral("任务执行中 8时5分0秒"));
        f.clock.advance_ms(7000);
        QTRY_COMPARE(f.window->pane_text(1), QStringLiteral("任务执行中 8时5分7秒"));
        // Hidden, nothing shows it; shown again, at once.
        f.window->hide();
        // Hidden, the timer stops, so three more seconds do not reach the pane.
        f.clock.advance_ms(3000);
        QTest::qWait(1100);
        QCOMPARE(f.window->pane_text(1), QStringLiteral("任务执行中 8时5分7秒"));
        f.window->show();
        // Showing updates the pane at once, without waiting for a tick: 8时5分10秒.
        QCOMPARE(f.window->pane_text(1), QStringLiteral("任务执行中 8时5分10秒"));
        f.button("按钮停止")->click();
        QCOMPARE(f.window->pane_text(1), QStringLiteral("任务已经停止"));
    }

    void stop_ends_the_run_after_the_current_plan() {
        Fixture f;
        f.make_window();
        f.add_plan("甲", "1,2");
        f.add_plan("乙", "3");
        f.show();
        // during runs while an id is being sent. Stop pressed on id 1 still lets id 2 of the same
        // plan go, but 乙's id 3 never does.
        f.refresher.during = [&f](const std::string& id) {
            if (id == "1")
                f.button("按钮停止")->click();
        };
        f.press_start();
        QCOMPARE(f.calls(), texts({"1", "2"}));
        QCOMPARE(f.window->pane_text(1), QStringLiteral("任务已经停止"));
        QVERIFY(!f.rig->run->running());

        // Stop while idle changes nothing visible.
        const std::string log = f.window->log_text();
        // A second stop while idle must add nothing to the log and keep the pane text.
        f.button("按钮停止")->click();
        QCOMPARE(f.window->log_text(), log);
        QCOMPARE(f.window->pane_text(1), QStringLiteral("任务已经停止"));
    }

    // The run goes on underneath a box that nobody answers: the box's own loop runs its timers
    // and the site's answers.
    void a_box_left_open_does_not_hold_the_run() {
        Fixture f;
        f.make_window();
        f.add_plan("甲", "1", "08:06");
        f.show();
        f.press_start();
        QStringList sent_under_box;
        bool box_seen = false;
        // Opens a modal box from the event loop. Fifty milliseconds later the clock moves to
        // 08:06, when 甲 falls due.
        QTimer::singleShot(0, f.window, [&] {
            QTimer::singleShot(50, f.window, [&] { f.clock.set({2024, 3, 5, 8, 6, 0, 0}); });
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                box_seen = box_seen || box;
                // Every 20 ms: once a call has been recorded and the run is idle, note the calls
                // and close the box, ending the modal loop.
                if (box && !f.refresher.calls.empty() && !f.rig->run->busy()) {
                    sent_under_box = f.calls();
                    box->done(QMessageBox::Ok);
                }
            });
            poll.start(20);
            uikit::show_message(f.window, QStringLiteral("保存成功"));
        });
        // Waits until the poll has closed the box, which ends the modal loop inside show_message.
        QTRY_VERIFY_WITH_TIMEOUT(!sent_under_box.isEmpty(), 10000);
        QVERIFY(box_seen);
        QCOMPARE(sent_under_box, texts({"1"}));
        QVERIFY(f.window->log_text().ends_with("08:06:00  甲 1  成功\r\n"));
        f.button("按钮停止")->click();
    }

    void a_signed_out_answer_tells_once() {
        Fixture f;
        f.make_window();
        f.add_plan("甲", "1,2,3");
        f.show();
        testsupport::MessageBoxRecorder boxes;
        // Every id answers "未登录账号", yet only id 1 is sent: the run stops at the first such answer
        // and shows one box.
        f.refresher.script = [](const std::string&) { return std::string("未登录账号"); };
        f.press_start();
        QCOMPARE(f.calls(), texts({"1"}));
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("您未登录账号")});
        QVERIFY(f.window->log_text().ends_with("08:05:00  甲 1  未登录账号\r\n08:05:00  重新登录后刷新自动继续\r\n"));
        QCOMPARE(f.window->pane_text(1), QStringLiteral("任务已经停止"));
        QVERIFY(f.button("按钮开始操作")->isEnabled());
    }

    void close_question_no_keeps_window_and_run() {
        Fixture f;
        f.make_window();
        f.show();
        testsupport::MessageBoxRecorder boxes;
        // The recorder answers no to the close question, so close() returns false and the run
        // keeps going.
        boxes.answer_questions(false);
        f.press_start();
        QVERIFY(!f.window->close());
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("确认要关闭软件吗？")});
        QVERIFY(f.rig->run->running());
        QVERIFY(f.window->isVisible());
        f.button("按钮停止")->click();
        QCOMPARE(f.window->pane_text(1), QStringLiteral("任务已经停止"));
    }

    void close_question_yes_during_run_finishes_the_plan_first() {
        Fixture f;
        f.make_window();
        f.add_plan("甲", "1,2");
        f.add_plan("乙", "3");
        f.show();
        testsupport::MessageBoxRecorder boxes;
        QStringList visible_at;
        // Notes each id sent while the window is still visible; the close request comes during id
        // 1.
        f.refresher.during = [&](const std::string& id) {
            if (f.window->isVisible())
                visible_at << q(id);
            if (id == "1")
                f.window->close();
        };
        f.press_start();
        // The window hides only after 甲's second id, and the run does not go on to 乙.
        QTRY_VERIFY(!f.window->isVisible());
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("确认要关闭软件吗？")});
        // The plan under way was finished with the window still there, then the run ended.
        QCOMPARE(f.calls(), texts({"1", "2"}));
        QCOMPARE(visible_at, texts({"1", "2"}));
        QVERIFY(!f.rig->run->running());
        QVERIFY(f.window->log_text().ends_with("甲 2  成功\r\n"));
        QCOMPARE(f.store.load_plan_by_name("甲").today, std::string("2"));
        QCOMPARE(f.store.read_today_total(kToday), 2LL);
    }

    void lock_button_and_shutdown_timer_are_wired() {
        testsupport::PowerOffRecorder recorder;
        Fixture f;
        f.power_off = &recorder;
        f.unlock_password = "pw";
        f.make_window();
        f.show();

        // A moment ten seconds ahead: countdown_text(10) gives 0时0分10秒 once the box is ticked.
        f.window->shutdown_time_box()->setDateTime(QDateTime(QDate(2024, 3, 5), QTime(8, 5, 10)));
        f.window->shutdown_check_box()->setChecked(true);
        // The window's own once-a-second timer drives the countdown.
        QTRY_COMPARE_WITH_TIMEOUT(f.window->pane_text(3), QStringLiteral("距离开机时间还有 0时0分10秒"), 3000);
        // Ten seconds on, the remaining time is 0, so the next tick requests the power-off.
        f.clock.advance_ms(10'000);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.requests >= 1, 3000);

        f.window->lock_button()->click();
        QVERIFY(!f.window->isVisible());
        QVERIFY(f.rig->lock->lock_window());

        // Hidden behind the lock window, the clock wakes only for the power-off's moments.
        QVERIFY(!f.window->clock_timer()->isActive());
        f.window->shutdown_time_box()->setDateTime(QDateTime(QDate(2024, 3, 5), QTime(8, 10, 0)));
        // Unticking and ticking again clears both recorded moments, so 08:10:00 is treated as a
        // new moment.
        f.window->shutdown_check_box()->setChecked(false);
        f.window->shutdown_check_box()->setChecked(true);
        QSignalSpy ticks(f.window, &MainWindow::clock_ticked);
        // 08:08:59 is before the warning moment, one minute before 08:10:00, so no tick comes.
        f.clock.set({2024, 3, 5, 8, 8, 59, 0});
        QTest::qWait(200);
        QCOMPARE(ticks.size(), 0);
        // 08:09:00 is the warning moment: one tick, which shows the countdown and records the
        // moment as counted down to.
        f.clock.set({2024, 3, 5, 8, 9, 0, 0});
        QTRY_COMPARE(ticks.size(), 1);
        // At 08:10:00 the remaining time is 0: a second tick, and a second request.
        f.clock.set({2024, 3, 5, 8, 10, 0, 0});
        QTRY_COMPARE(recorder.requests, 2);
        QCOMPARE(ticks.size(), 2);
    }

    // With the recorder's default answer the question is answered yes, and an idle window closes
    // at once.
    void close_question_yes_while_idle_closes() {
        Fixture f;
        f.make_window();
        f.show();
        testsupport::MessageBoxRecorder boxes;
        QVERIFY(f.window->close());
        QVERIFY(!f.window->isVisible());
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("确认要关闭软件吗？")});
    }
};

// QTEST_MAIN creates the QApplication and runs every private slot of MainWindowTests, each _data
// slot feeding the test of the same name.
QTEST_MAIN(MainWindowTests)
#include "main_window_tests.moc"
