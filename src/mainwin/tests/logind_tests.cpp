// What the program asks of systemd-logind, against a stand-in for it on a private bus that the
// program takes for the system bus: an idle inhibitor held exactly while a run is active (unless
// switched off), and the machine's waking told to the clock's alarms.

#include "desktop/sleep_inhibitor.h"
#include "desktop/system_clock_watch.h"
#include "mainwin/desktop_parts.h"
#include "mainwin/main_window.h"
#include "store/plan_store.h"
#include "store/settings.h"
#include "testsupport/window_rig.h"
#include "testsupport/clocks.h"
#include "testsupport/desktop_session.h"
#include "testsupport/scripted_refresher.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

testsupport::DesktopSession* g_session = nullptr;

// Hands out the write end of a pipe for each inhibitor; the lock is let go when every copy of
// it is closed, which its read end sees.
class FakeLogind final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~FakeLogind() override {
        for (int fd : read_ends)
            ::close(fd);
    }
    QStringList inhibits;
    std::vector<int> read_ends;

    // Whether the lock handed out last is still held by someone.
    bool last_held() const {
        if (read_ends.empty())
            return false;
        pollfd p{read_ends.back(), POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    }

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode) {
        inhibits << what + u'|' + who + u'|' + why + u'|' + mode;
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return {};
        read_ends.push_back(ends[0]);
        QDBusUnixFileDescriptor lock(ends[1]); // a copy
        ::close(ends[1]);
        return lock;
    }

Q_SIGNALS:
    void PrepareForSleep(bool start);
};

// The stand-in on a connection of its own, as another program on the bus.
struct Logind {
    FakeLogind service;
    QDBusConnection bus = QDBusConnection::connectToBus(g_session->bus_address(), QStringLiteral("fake-logind"));
    Logind() {
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.login1")));
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &service,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    }
    ~Logind() {
        bus.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
        bus.unregisterService(QStringLiteral("org.freedesktop.login1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
    }
};

} // namespace

class LogindTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void the_inhibitor_is_held_between_hold_and_release() {
        Logind logind;
        desktop::SleepInhibitor inhibitor;
        inhibitor.hold();
        QTRY_VERIFY(inhibitor.held());
        QCOMPARE(logind.service.inhibits,
                 QStringList{QStringLiteral("idle|栖橙|栖橙正在按计划刷新房源，空闲时不进入休眠|block")});
        QVERIFY(logind.service.last_held());
        inhibitor.release();
        QVERIFY(!inhibitor.held());
        QTRY_VERIFY(!logind.service.last_held());

        // Let go before logind answered: the lock that comes is let go at once.
        inhibitor.hold();
        inhibitor.release();
        QTRY_COMPARE(logind.service.inhibits.size(), 2);
        QTRY_VERIFY(!logind.service.last_held());
        QVERIFY(!inhibitor.held());
    }

    void a_run_keeps_the_machine_awake_unless_switched_off() {
        Logind logind;
        QTemporaryDir dir;
        const std::filesystem::path root = dir.path().toStdString();
        testsupport::ManualClock clock({2024, 3, 5, 8, 0, 0, 0});
        store::PlanStore store;
        const store::SettingsFile settings(root / "pz.ini");
        testsupport::ScriptedRefresher refresher;
        testsupport::WindowRig rig(
            {.clock = clock, .store = store, .database_file = root / "data.db", .refresher = refresher, .settings = &settings});
        mainwin::MainWindow& window = *rig.window;
        const desktop::SleepInhibitor& inhibitor = window.desktop_parts().sleep_inhibitor();
        auto* start = window.findChild<QPushButton*>(QStringLiteral("按钮开始操作"));
        auto* stop = window.findChild<QPushButton*>(QStringLiteral("按钮停止"));
        start->click();
        QTRY_VERIFY(inhibitor.held());
        stop->click();
        QVERIFY(!inhibitor.held());
        QTRY_VERIFY(!logind.service.last_held());

        // Switched off in the menu while a run is active: let go at once, and not taken again.
        start->click();
        QTRY_VERIFY(inhibitor.held());
        window.desktop_parts().options().keep_awake_action()->trigger();
        QCOMPARE(settings.read("运行", "keepawake"), std::string("0"));
        QVERIFY(!inhibitor.held());
        stop->click();
        start->click();
        QTest::qWait(200);
        QVERIFY(!inhibitor.held());
        QCOMPARE(logind.service.inhibits.size(), 2);
        stop->click();
    }

    void waking_from_a_suspend_is_a_jump_of_the_clock() {
        Logind logind;
        common::SystemClock clock;
        int jumps = 0;
        QObject::connect(&clock, &common::Clock::jumped, [&] { ++jumps; });
        desktop::SystemClockWatch watch(clock);
        // The signal reaches the watch's connection only once its match rule is on the bus.
        QTest::qWait(200);
        Q_EMIT logind.service.PrepareForSleep(true);
        QTest::qWait(200);
        QCOMPARE(jumps, 0);
        Q_EMIT logind.service.PrepareForSleep(false);
        QTRY_COMPARE(jumps, 1);
    }
};

int main(int argc, char** argv) {
    testsupport::DesktopSession session({});
    if (!session.ok()) {
        qCritical("%s", qPrintable(session.error()));
        return 1;
    }
    g_session = &session;
    // What the program takes for the system bus is the test's own.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", session.bus_address().toUtf8());
    QApplication app(argc, argv);
    LogindTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "logind_tests.moc"
