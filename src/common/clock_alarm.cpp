#include "common/clock_alarm.h"

#include <algorithm>
#include <limits>

namespace common {

ClockAlarm::ClockAlarm(const Clock& clock, std::function<void()> ring, Timeline timeline, QObject* parent)
    : QObject(parent), clock_(clock), ring_(std::move(ring)), timeline_(timeline) {
    timer_.setSingleShot(true);
    // A coarse timer may end a twentieth of its length late: minutes, for an alarm half an hour
    // away.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &ClockAlarm::timer_ended);
    const auto look_again = [this] {
        if (at_ms_)
            arm();
    };
    connect(&clock_, &Clock::jumped, this, look_again);
    connect(&clock_, &Clock::stepped, this, look_again);
}

void ClockAlarm::ring_at(std::int64_t at_ms) {
    at_ms_ = at_ms;
    arm();
}

void ClockAlarm::cancel() {
    at_ms_.reset();
    timer_.stop();
}

std::int64_t ClockAlarm::reading() const { return timeline_ == Timeline::Wall ? clock_.now_ms() : clock_.steady_ms(); }

void ClockAlarm::arm() {
    // A timer takes at most about 24.8 days; a later moment is looked at again then.
    const std::int64_t left = std::clamp<std::int64_t>(*at_ms_ - reading(), 0, std::numeric_limits<int>::max());
    timer_.start(static_cast<int>(left));
}

void ClockAlarm::timer_ended() {
    if (!at_ms_)
        return;
    // Early by the difference between the two clocks, or the wall clock was set back.
    if (reading() < *at_ms_) {
        arm();
        return;
    }
    at_ms_.reset();
    ring_();
}

} // namespace common
