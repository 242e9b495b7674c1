#pragma once
// Rings once when a clock reaches a moment: the start of a minute in which a plan has a node,
// a scheduled power-off. A timer counts on the steady clock, which neither follows the wall
// clock when it is set nor counts the time the machine slept; so the alarm looks at its clock
// again when the timer ends, and whenever the clock tells of a jump. Nothing runs in between:
// a day with two moments an hour wakes the program twice an hour.

#include "common/clock.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>

namespace common {

class WallAlarm final : public QObject {
public:
    // `ring` runs from the event loop, never inside ring_at() or a jump; it may set the alarm
    // again. The clock must outlive the alarm.
    WallAlarm(const Clock& clock, std::function<void()> ring, QObject* parent = nullptr);
    WallAlarm(const WallAlarm&) = delete;
    WallAlarm& operator=(const WallAlarm&) = delete;

    // Rings at `at_ms` (milliseconds since the epoch, on the clock), in place of any moment set
    // before; at once when the clock is already there.
    void ring_at(std::int64_t at_ms);
    void cancel();
    std::optional<std::int64_t> moment() const { return at_ms_; }

private:
    void arm();
    void timer_ended();

    const Clock& clock_;
    std::function<void()> ring_;
    QTimer timer_;
    std::optional<std::int64_t> at_ms_;
    Clock::Listening jumps_;
};

} // namespace common
