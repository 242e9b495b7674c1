#pragma once
// Tells the system clock's listeners when it jumped instead of running on: when it was set (a
// wall-clock timer that the kernel cancels whenever the clock is set) and when the machine woke
// from a suspend (systemd-logind's PrepareForSleep(false) on the system bus). Timers count on
// the steady clock, which follows neither, so an alarm for a node half an hour away would come
// half an hour of waking time later. Where neither can be heard, nothing is told: alarms still
// look at the clock whenever their timers end.

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace common { class Clock; }

namespace desktop {

class SystemClockWatch final : public QObject {
    Q_OBJECT
public:
    // `clock` must outlive the watch.
    explicit SystemClockWatch(common::Clock& clock, QObject* parent = nullptr);
    ~SystemClockWatch() override;

private Q_SLOTS:
    // QtDBus connects a bus signal to a slot by its name alone.
    void sleeping(bool going_to_sleep);

private:
    bool arm_set_watch();
    void clock_set();

    common::Clock& clock_;
    int set_fd_ = -1;
    std::unique_ptr<QSocketNotifier> set_notifier_;
};

} // namespace desktop
