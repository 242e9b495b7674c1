#pragma once
// Clocks that tests and benchmarks put in place of the system clock.

#include "common/clock.h"

#include <atomic>
#include <cstdint>

namespace testsupport {

// A clock that stands still until it is set or stepped; safe to read from any thread. Each
// setting is a jump, told on the calling thread (the UI thread, where alarms listen). Its steady
// clock runs with real time, and a step takes it on too: a retry's second passes in a second,
// or at once when the test steps the clock over it. A setting leaves it alone, as setting the
// machine's clock leaves the machine's monotonic clock alone.
class ManualClock final : public common::Clock {
public:
    explicit ManualClock(const common::LocalTime& start) : ms_(common::from_local(start)) {}
    std::int64_t now_ms() const override { return ms_.load(); }
    std::int64_t steady_ms() const override { return common::Clock::steady_ms() + stepped_ms_.load(); }
    void set(const common::LocalTime& t) { set_ms(common::from_local(t)); }
    void set_ms(std::int64_t ms) {
        ms_.store(ms);
        tell_jump();
    }
    void advance_ms(std::int64_t ms) {
        ms_.fetch_add(ms);
        if (ms > 0)
            stepped_ms_.fetch_add(ms);
        tell_jump();
    }

private:
    std::atomic<std::int64_t> ms_;
    std::atomic<std::int64_t> stepped_ms_{0};
};

// Runs with the real passage of time, shifted so that it starts at a chosen moment.
class ShiftedClock final : public common::Clock {
public:
    explicit ShiftedClock(const common::LocalTime& start);
    std::int64_t now_ms() const override;

private:
    std::int64_t offset_ms_;
};

} // namespace testsupport
