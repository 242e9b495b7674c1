/*
 * Turns two signs that the system clock jumped into calls to the given clock's tell_jump. The
 * first is a realtime timerfd armed far ahead with cancel-on-set, watched by a socket notifier.
 * The second is logind's PrepareForSleep signal on the system bus. If the timerfd cannot be
 * created or armed, no notifier exists and only the bus signal is heard.
 */
#include "desktop/system_clock_watch.h"

#include "common/clock.h"

#include <QDBusConnection>
#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace desktop {

SystemClockWatch::SystemClockWatch(common::Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {
    set_fd_ = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (set_fd_ >= 0 && arm_set_watch()) {
        set_notifier_ = std::make_unique<QSocketNotifier>(set_fd_, QSocketNotifier::Read);
        connect(set_notifier_.get(), &QSocketNotifier::activated, this, &SystemClockWatch::clock_set);
    }
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), this, SLOT(sleeping(bool)));
}

SystemClockWatch::~SystemClockWatch() {
    // The notifier is destroyed before the descriptor is closed, so it never watches a closed
    // descriptor.
    set_notifier_.reset();
    if (set_fd_ >= 0)
        ::close(set_fd_);
}

bool SystemClockWatch::arm_set_watch() {
    // A moment that never comes: the timer only ever ends by being cancelled.
    itimerspec far{};
    far.it_value.tv_sec = static_cast<std::time_t>(INT32_MAX) * 2;
    return ::timerfd_settime(set_fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr) == 0;
}

void SystemClockWatch::clock_set() {
    std::uint64_t expirations = 0;
    const ssize_t got = ::read(set_fd_, &expirations, sizeof expirations);
    // A read that succeeds means the timer expired rather than being cancelled; only a failure
    // with ECANCELED means the clock was set.
    if (got >= 0 || errno != ECANCELED)
        return;
    // Without the watch armed again the descriptor would stay readable: it is left alone then.
    if (!arm_set_watch())
        set_notifier_->setEnabled(false);
    clock_.tell_jump();
}

void SystemClockWatch::sleeping(bool going_to_sleep) {
    if (!going_to_sleep)
        clock_.tell_jump();
}

} // namespace desktop
