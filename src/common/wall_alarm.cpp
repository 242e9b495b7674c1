#include "common/wall_alarm.h"

#include <algorithm>
#include <limits>

namespace common {

WallAlarm::WallAlarm(const Clock& clock, std::function<void()> ring, QObject* parent)
    : QObject(parent), clock_(clock), ring_(std::move(ring)) {
    timer_.setSingleShot(true);
    // A coarse timer may end a twentieth of its length late: minutes, for an alarm half an hour
    // away.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &WallAlarm::timer_ended);
    jumps_ = clock_.listen_for_jumps([this] {
        if (at_ms_)
            arm();
    });
}

void WallAlarm::ring_at(std::int64_t at_ms) {
    at_ms_ = at_ms;
    arm();
}

void WallAlarm::cancel() {
    at_ms_.reset();
    timer_.stop();
}

void WallAlarm::arm() {
    // A timer takes at most about 24.8 days; a later moment is looked at again then.
    const std::int64_t left = std::clamp<std::int64_t>(*at_ms_ - clock_.now_ms(), 0, std::numeric_limits<int>::max());
    timer_.start(static_cast<int>(left));
}

void WallAlarm::timer_ended() {
    if (!at_ms_)
        return;
    // Early by the difference between the two clocks, or the wall clock was set back.
    if (clock_.now_ms() < *at_ms_) {
        arm();
        return;
    }
    at_ms_.reset();
    ring_();
}

} // namespace common
