#pragma once
// The one source of the local date and time. Tests put the program at any moment with a clock
// of their own (testsupport/clocks.h).

#include <QObject>

#include <cstdint>
#include <string>

namespace common {

struct LocalTime {
    int year = 1970, month = 1, day = 1; // month 1..12
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    bool operator==(const LocalTime&) const = default;
};

// Milliseconds since the epoch <-> local calendar time of this machine's time zone.
LocalTime to_local(std::int64_t epoch_ms);
std::int64_t from_local(const LocalTime& t);

// Year, "年", month, "月", day, "日", without leading zeros: 2024年3月5日.
std::string date_text(const LocalTime& t);
// The hour and minute of `t`: "08:05".
std::string hh_mm(const LocalTime& t);

// CPU time the calling thread has used, in seconds: what a piece of work cost, whatever the
// thread waited for in between.
double thread_cpu_seconds();

// The clock is a QObject for one reason: its jumps reach whoever waits for a moment of it as a
// signal.
class Clock : public QObject {
    Q_OBJECT
public:
    virtual std::int64_t now_ms() const = 0;
    LocalTime local_now() const { return to_local(now_ms()); }
    // Milliseconds on a clock that only runs on: it is never set and never jumps. What waits a
    // short while (the retry's second) counts on it, so a clock set back by a day does not hold
    // the wait for a day. The machine's monotonic clock unless a test runs time of its own.
    virtual std::int64_t steady_ms() const;

    // Tells every listener of a jump: the clock was set, or the machine woke from a suspend.
    void tell_jump() { Q_EMIT jumped(); }

    // Tells alarms that time ran on by a step: a test's clock, whose time does not pass by itself.
    void tell_stepped() { Q_EMIT stepped(); }

Q_SIGNALS:
    // The clock jumped instead of running on. Timers run on the steady clock, which follows
    // neither a setting nor a suspend, so whatever waits for a moment of this clock looks again.
    void jumped();
    // Time ran on, by a step of a test's clock; the system's clock never says so. Only what waits
    // for a moment (an alarm) needs to hear it.
    void stepped();
};

class SystemClock final : public Clock {
public:
    std::int64_t now_ms() const override;
};

} // namespace common
