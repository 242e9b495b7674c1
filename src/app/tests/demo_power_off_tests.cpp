// The demo build's power-off: at the moment of 定时关机 the operation log says what the program
// would have done, and nothing else happens.

#include "app/program.h"
#include "app/system_power_off.h"
#include "testsupport/clocks.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QTemporaryDir>
#include <QTest>

class DemoPowerOffTests final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void the_shutdown_moment_writes_in_the_log() {
        QTemporaryDir dir;
        testsupport::ManualClock clock({.year = 2024, .month = 3, .day = 5, .hour = 8, .minute = 5});
        app::SystemPowerOff power_off;
        app::Program program(dir.path().toStdString(), {.clock = clock, .power_off = &power_off});
        mainwin::MainWindow& window = program.window();
        window.show();
        window.shutdown_time_box()->setDateTime(QDateTime(QDate(2024, 3, 5), QTime(8, 5, 2)));
        window.shutdown_check_box()->setChecked(true);
        clock.advance_ms(2'000);
        // The window's own once-a-second timer reaches the moment.
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromStdString(window.log_text()).contains(QStringLiteral("演示版不关机")), 10'000);
        QVERIFY(window.isVisible());
    }
};

QTEST_MAIN(DemoPowerOffTests)
#include "demo_power_off_tests.moc"
