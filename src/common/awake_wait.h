#pragma once
// Waiting awake for a hand-over from another thread, for a short while, before going to sleep.
//
// When one thread hands work to another and waits for the answer, each side that sleeps must be
// woken, and a wake-up costs the kernel (on a virtual machine, the host too) more than a quick
// answer from a near server takes to come. A side that expects the other soon therefore checks
// a flag for a short while first. The while is spent only as long as it pays: after a wait that
// lasted longer (a far server, a quiet spell between requests) the next one sleeps at once, so
// a program that talks to a distant site spends nothing on waiting awake.

#include <algorithm>
#include <atomic>
#include <chrono>

namespace common {

class AwakeWait final {
public:
    using Clock = std::chrono::steady_clock;
    // The longest while spent awake, and the longest wait after which the next is awake first.
    static constexpr std::chrono::microseconds kLongest{1000};

    // Checks `ready` until it holds (true), or until `deadline` or the end of the while has
    // passed (false: the caller goes to sleep). Without a while to spend it returns false at once.
    template <class Ready>
    bool wait(Ready&& ready, Clock::time_point deadline = Clock::time_point::max()) const {
        if (!worth_it_.load(std::memory_order_relaxed))
            return false;
        const Clock::time_point end = std::min(deadline, Clock::now() + kLongest);
        for (;;) {
            if (ready())
                return true;
            if (Clock::now() >= end)
                return false;
        }
    }

    // Tells how long the whole wait lasted, awake and asleep; it decides whether the next one
    // is awake first.
    void lasted(Clock::duration d) { worth_it_.store(d <= kLongest, std::memory_order_relaxed); }

private:
    // A hint only, which waits on several threads may set in any order.
    std::atomic<bool> worth_it_{true};
};

} // namespace common
