#pragma once
// Rings once when a clock reaches a moment: the start of a minute in which a plan has a node, a
// scheduled power-off (on the wall clock), the retry's second (on the steady clock). A timer
// counts on the machine's monotonic clock, which neither follows the wall clock when it is set
// nor counts the time the machine slept; so the alarm looks at its clock again when the timer
// ends, and whenever the clock tells of a jump. Nothing runs in between: a day with two moments
// an hour wakes the program twice an hour. A test that runs time of its own moves the clock,
// and the alarm rings once the event loop comes round.

#include "common/clock.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>

namespace common {

class ClockAlarm final : public QObject {
public:
    enum class Timeline {
        Wall,   // Clock::now_ms(): follows the clock when it is set
        Steady, // Clock::steady_ms(): a wait of so many milliseconds, whatever the wall clock does
    };

    // `ring` runs from the event loop, never inside ring_at() or a jump; it may set the alarm
    // again. The clock must outlive the alarm.
    ClockAlarm(const Clock& clock, std::function<void()> ring, Timeline timeline = Timeline::Wall,
               QObject* parent = nullptr);
    ClockAlarm(const ClockAlarm&) = delete;
    ClockAlarm& operator=(const ClockAlarm&) = delete;

    // Rings at `at_ms` (milliseconds on the alarm's timeline), in place of any moment set before;
    // at once when the clock is already there.
    void ring_at(std::int64_t at_ms);
    // Rings `ms` from now on the alarm's timeline.
    void ring_in(std::int64_t ms) { ring_at(reading() + ms); }
    void cancel();
    std::optional<std::int64_t> moment() const { return at_ms_; }

private:
    std::int64_t reading() const;
    void arm();
    void timer_ended();

    const Clock& clock_;
    std::function<void()> ring_;
    const Timeline timeline_;
    QTimer timer_;
    std::optional<std::int64_t> at_ms_;
};

} // namespace common
