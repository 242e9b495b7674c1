// The scheduled shutdown, the lock window and the hide hot key.

#include "common/clock.h"
#include "mainwin/hot_key.h"
#include "mainwin/lock_window.h"
#include "mainwin/shutdown_timer.h"
#include "testsupport/clocks.h"
#include "testsupport/message_box_recorder.h"
#include "testsupport/power_off_recorder.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

using common::LocalTime;

namespace {

// Starting time of every fixture's manual clock, 20:00:00; each moment below is chosen as an
// offset from it.
const LocalTime kNow{2024, 3, 5, 20, 0, 0, 0};

QDateTime at(const LocalTime& t) {
    return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
}

// Ties a ShutdownTimer to a checkbox, a date-time editor, a label, the manual clock and a
// power-off recorder; timer is declared last, so the members it takes by reference are built
// before it, and its last argument gathers every logged line into log.
struct ShutdownFixture {
    testsupport::ManualClock clock{kNow};
    testsupport::PowerOffRecorder recorder;
    QCheckBox armed;
    QDateTimeEdit moment;
    QLabel pane;
    QStringList log;
    mainwin::ShutdownTimer timer{armed, moment, pane, clock, &recorder, nullptr,
                                 [this](const std::string& line) { log << QString::fromStdString(line); }};
};

} // namespace

class SideFeaturesTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Moment 21:02:03 against the fixed 20:00:00 leaves 3723 s, shown as 1 h 2 min 3 s; one second
    // later 3722 s reads 1 h 2 min 2 s, and a moment that far off asks for no power-off.
    void countdown_counts_down() {
        // Each test builds its own fixture, so the clock starts again at kNow and no checkbox
        // state or request count carries over.
        ShutdownFixture f;
        f.moment.setDateTime(at({2024, 3, 5, 21, 2, 3, 0}));
        f.armed.setChecked(true);
        f.timer.tick();
        QCOMPARE(f.pane.text(), QStringLiteral("距离开机时间还有 1时2分3秒"));
        f.clock.advance_ms(1000);
        f.timer.tick();
        QCOMPARE(f.pane.text(), QStringLiteral("距离开机时间还有 1时2分2秒"));
        QCOMPARE(f.recorder.requests, 0);
    }

    void countdown_has_no_day_part() {
        // 100 * 3600 + 5 = 360005 s comes out as 100 h 0 min 5 s: hours are never folded into
        // days.
        QCOMPARE(mainwin::countdown_text(100 * 3600 + 5), QStringLiteral("距离开机时间还有 100时0分5秒"));
    }

    // The first tick after unticking writes the cancel text; a second tick over other label text
    // leaves it alone, so the cancel text follows only a running countdown.
    void unticking_cancels_only_a_countdown() {
        ShutdownFixture f;
        f.moment.setDateTime(at({2024, 3, 5, 20, 10, 0, 0}));
        f.armed.setChecked(true);
        f.timer.tick();
        f.armed.setChecked(false);
        f.timer.tick();
        QCOMPARE(f.pane.text(), QStringLiteral("已经取消定时关机"));

        f.pane.setText(QStringLiteral("其他"));
        f.timer.tick();
        QCOMPARE(f.pane.text(), QStringLiteral("其他"));
    }

    // Moment two seconds before the clock: one tick warns, unticks the box and requests nothing.
    void a_past_moment_disarms_without_power_off() {
        testsupport::MessageBoxRecorder boxes;
        ShutdownFixture f;
        f.moment.setDateTime(at({2024, 3, 5, 19, 59, 58, 0}));
        f.armed.setChecked(true);
        f.timer.tick();
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("请设置正确的关机时间")});
        QVERIFY(!f.armed.isChecked());
        QCOMPARE(f.recorder.requests, 0);
    }

    void the_moment_requests_power_off_once() {
        ShutdownFixture f;
        f.moment.setDateTime(at({2024, 3, 5, 20, 0, 1, 0}));
        f.armed.setChecked(true);
        f.timer.tick();
        const QString countdown = QStringLiteral("距离开机时间还有 0时0分1秒");
        QCOMPARE(f.pane.text(), countdown);
        // At 20:00:00 the moment 20:00:01 leaves 1 s, shown as 0 h 0 min 1 s.
        f.clock.advance_ms(300); // 0.7 s before the moment counts as 0
        f.timer.tick();
        // The tick at 0.7 s left, where the remaining time reads 0, makes the only request.
        QCOMPARE(f.recorder.requests, 1);
        f.clock.advance_ms(1000); // 0.3 s after it: still 0, but already requested
        f.timer.tick();
        QCOMPARE(f.recorder.requests, 1);
        // Once requested, the pane keeps the last countdown instead of counting on.
        QCOMPARE(f.pane.text(), countdown);
        // The system goes down meanwhile: later ticks say nothing.
        testsupport::MessageBoxRecorder boxes;
        // Five seconds past the moment, the timer neither shows a box nor schedules another
        // wake-up.
        f.clock.advance_ms(5000);
        f.timer.tick();
        QCOMPARE(boxes.texts(), QStringList());
        QVERIFY(!f.timer.next_tick_ms());
    }

    void a_refusal_is_shown_and_logged() {
        testsupport::MessageBoxRecorder boxes;
        ShutdownFixture f;
        // The recorder's refusal text is appended to a fixed prefix; QTRY_COMPARE runs the event
        // loop until the box appears, and the same text is logged and the box unticked.
        f.recorder.refusal = QStringLiteral("Access denied");
        f.moment.setDateTime(at({2024, 3, 5, 20, 0, 0, 0}));
        f.armed.setChecked(true);
        f.timer.tick();
        QCOMPARE(f.recorder.requests, 1);
        const QString told = QStringLiteral("定时关机失败，系统拒绝关机：Access denied");
        QTRY_COMPARE(boxes.texts(), QStringList{told});
        QCOMPARE(f.log, QStringList{told});
        QVERIFY(!f.armed.isChecked());
    }

    // A moment counted down to that passed while the program could not run (a stalled or
    // sleeping machine) is kept up to a minute late; one already past when the box was ticked,
    // or later than that, only disarms.
    void a_late_moment_data() {
        // counted_down says whether a tick saw the moment ahead before the clock jumped; requests
        // is the expected number of power-off requests.
        QTest::addColumn<bool>("counted_down");
        QTest::addColumn<int>("late_s");
        QTest::addColumn<int>("requests");
        QTest::newRow("30 s late") << true << 30 << 1;
        QTest::newRow("60 s late") << true << 60 << 1;
        QTest::newRow("62 s late") << true << 62 << 0;
        QTest::newRow("past when ticked") << false << 30 << 0;
    }
    void a_late_moment() {
        QFETCH(bool, counted_down);
        QFETCH(int, late_s);
        QFETCH(int, requests);
        testsupport::MessageBoxRecorder boxes;
        ShutdownFixture f;
        f.moment.setDateTime(at({2024, 3, 5, 20, 5, 0, 0}));
        f.armed.setChecked(true);
        if (counted_down)
            f.timer.tick();
        // Moves the clock late_s seconds past 20:05:00 with no tick in between, as a stalled or
        // sleeping machine would.
        f.clock.set({2024, 3, 5, 20, 5, late_s, 0});
        f.timer.tick();
        QCOMPARE(f.recorder.requests, requests);
        // A late request shows no box; an expired moment shows the warning to set a correct time.
        QCOMPARE(boxes.texts(), requests ? QStringList() : QStringList{QStringLiteral("请设置正确的关机时间")});
    }

    // Hidden, the window wakes only for the warning a minute before and for the moment.
    void next_tick_while_nothing_ticks() {
        ShutdownFixture f;
        f.moment.setDateTime(at({2024, 3, 5, 20, 10, 0, 0}));
        // With the box unticked there is nothing to wake for.
        QVERIFY(!f.timer.next_tick_ms());
        f.armed.setChecked(true);
        // Armed at 20:00 for 20:10, the first wake-up is 20:09, one minute before; at 20:09 it
        // becomes the moment itself.
        QCOMPARE(f.timer.next_tick_ms(), common::from_local({2024, 3, 5, 20, 9, 0, 0}));
        f.clock.set({2024, 3, 5, 20, 9, 0, 0});
        QCOMPARE(f.timer.next_tick_ms(), common::from_local({2024, 3, 5, 20, 10, 0, 0}));
    }

    void rearming_requests_power_off_again_data() {
        QTest::addColumn<bool>("tick_again");
        QTest::addColumn<int>("moment_shift_s");
        QTest::newRow("the box ticked again") << true << 0;
        QTest::newRow("another moment") << false << 1;
        QTest::newRow("neither") << false << 0;
    }
    void rearming_requests_power_off_again() {
        QFETCH(bool, tick_again);
        QFETCH(int, moment_shift_s);
        ShutdownFixture f;
        f.moment.setDateTime(at({2024, 3, 5, 20, 0, 1, 0}));
        f.armed.setChecked(true);
        // 0.7 s before 20:00:01 counts as 0, so this tick makes the first request.
        f.clock.advance_ms(300);
        f.timer.tick();
        QCOMPARE(f.recorder.requests, 1);
        if (tick_again) {
            f.armed.setChecked(false);
            f.armed.setChecked(true);
        }
        // A shift of 0 keeps 20:00:01; a shift of 1 moves the moment to 20:00:02.
        f.moment.setDateTime(f.moment.dateTime().addSecs(moment_shift_s));
        f.clock.advance_ms(1000); // the remaining time is 0 for either moment
        f.timer.tick();
        // Only ticking the box again or changing the moment allows a second request; the same
        // moment left armed gets one request in all.
        QCOMPARE(f.recorder.requests, tick_again || moment_shift_s != 0 ? 2 : 1);
    }

    // The moment is an hour past, and the recorder ticks the timer again while its box is showing;
    // that nested tick must not open a second box.
    void ticks_during_the_message_do_not_stack_boxes() {
        ShutdownFixture f;
        f.moment.setDateTime(at({2024, 3, 5, 19, 0, 0, 0}));
        f.armed.setChecked(true);
        testsupport::MessageBoxRecorder boxes;
        boxes.on_show([&](const QString&) { f.timer.tick(); });
        f.timer.tick();
        QCOMPARE(boxes.texts().size(), 1);
    }

    void lock_and_unlock() {
        testsupport::MessageBoxRecorder boxes;
        QWidget main;
        main.show();
        // The callback supplies the saved password each time the controller needs it.
        mainwin::LockController lock(main, [] { return std::string("秘密pass"); });
        lock.lock();
        // Locking hides the main window and shows the lock window in its place.
        QVERIFY(!main.isVisible());
        QPointer<mainwin::LockWindow> window = lock.lock_window();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("锁定界面"));

        // The close box does nothing.
        window->close();
        QVERIFY(window->isVisible());

        // The edit box and the button are found by their object names, so renaming them breaks
        // these lookups.
        auto* box = window->findChild<QLineEdit*>(QStringLiteral("编辑框1"));
        auto* button = window->findChild<QPushButton*>(QStringLiteral("按钮1"));
        box->setText(QStringLiteral("秘密PASS"));
        // The box echoes one star for each of the eight typed characters.
        QCOMPARE(box->displayText(), QStringLiteral("******"));
        button->click();
        // Case differs, so the unlock fails: a wrong-password box appears, the typed text stays
        // and the main window stays hidden.
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("密码错误")});
        QCOMPARE(box->text(), QStringLiteral("秘密PASS"));
        QVERIFY(!main.isVisible());

        // Leading ASCII and full-width spaces and a trailing space are trimmed before comparing,
        // so this matches.
        box->setText(QStringLiteral(" \u3000秘密pass "));
        button->click();
        QVERIFY(main.isVisible());
        QVERIFY(!lock.lock_window());
        // The controller drops the window at once, while QPointer clears only after deferred
        // deletion, hence QTRY_VERIFY.
        QTRY_VERIFY(!window);
    }

    void hot_key_flips_the_lock_window_while_it_exists() {
        QWidget main;
        main.show();
        mainwin::LockController lock(main, [] { return std::string("p"); });
        // With no lock window the hot key flips the main window itself.
        lock.toggle_visibility();
        QVERIFY(!main.isVisible());
        lock.toggle_visibility();
        QVERIFY(main.isVisible());

        lock.lock();
        auto* window = lock.lock_window();
        // While locked the hot key flips the lock window instead, and the main window stays hidden
        // either way.
        lock.toggle_visibility();
        QVERIFY(!window->isVisible());
        QVERIFY(!main.isVisible());
        lock.toggle_visibility();
        QVERIFY(window->isVisible());
        QVERIFY(!main.isVisible());

        window->findChild<QLineEdit*>(QStringLiteral("编辑框1"))->setText(QStringLiteral("p"));
        window->findChild<QPushButton*>(QStringLiteral("按钮1"))->click();
        // After unlocking there is no lock window, so the toggle hides the visible main window
        // again.
        lock.toggle_visibility();
        QVERIFY(!main.isVisible());
    }

    void unlock_trims_both_sides_data() {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("unlocks");
        // pz.ini keeps a password's blanks (pass="  pw9  "); the agent types it without them.
        QTest::newRow("saved with blanks, typed without") << "  pw9  " << "pw9" << true;
        // U+3000 counts as a blank on both the saved and the typed side.
        QTest::newRow("saved with full-width blanks") << "\u3000pw9 " << " pw9" << true;
        QTest::newRow("inner blanks count") << "pw 9" << "pw9" << false;
        // Trimming touches only the ends: inner blanks and letter case still have to match.
        QTest::newRow("letter case counts") << "  pw9  " << "PW9" << false;
    }
    void unlock_trims_both_sides() {
        QFETCH(QString, saved);
        QFETCH(QString, typed);
        QFETCH(bool, unlocks);
        testsupport::MessageBoxRecorder boxes;
        QWidget main;
        main.show();
        // The lambda captures saved by reference, so it returns this row's value.
        mainwin::LockController lock(main, [&] { return saved.toStdString(); });
        lock.lock();
        QPointer<mainwin::LockWindow> window = lock.lock_window();
        QVERIFY(window);
        window->findChild<QLineEdit*>(QStringLiteral("编辑框1"))->setText(typed);
        window->findChild<QPushButton*>(QStringLiteral("按钮1"))->click();
        QCOMPARE(main.isVisible(), unlocks);
        QCOMPARE(boxes.texts(), unlocks ? QStringList() : QStringList{QStringLiteral("密码错误")});
    }

    void no_saved_password_does_not_lock_data() {
        QTest::addColumn<QString>("saved");
        QTest::newRow("empty") << "";
        // Blanks alone trim to nothing: such a lock would open to an empty box.
        QTest::newRow("blanks only") << "   ";
        QTest::newRow("full-width blanks only") << "\u3000 \u3000";
    }
    // Empty or blank-only saved passwords refuse to lock: the main window stays shown, no lock
    // window exists and one message box explains.
    void no_saved_password_does_not_lock() {
        QFETCH(QString, saved);
        testsupport::MessageBoxRecorder boxes;
        QWidget main;
        main.show();
        mainwin::LockController lock(main, [&] { return saved.toStdString(); });
        lock.lock();
        QVERIFY(main.isVisible());
        QVERIFY(!lock.lock_window());
        QCOMPARE(boxes.texts().size(), 1);
    }

    void hot_key_without_x11_fails_silently() {
        // The offscreen platform has no X11 display.
        mainwin::HotKey key;
        // Registration fails here and reports 0 for both result and id; unregister must then be
        // harmless with nothing registered.
        QCOMPARE(key.register_alt_a(), 0);
        QCOMPARE(key.id(), 0);
        key.unregister();
    }
};

// QTEST_MAIN creates the QApplication and runs every private slot, feeding each _data slot's rows
// to the test of the same name.
QTEST_MAIN(SideFeaturesTests)
#include "side_features_tests.moc"
