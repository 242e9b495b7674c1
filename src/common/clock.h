#pragma once
// The one source of the local date and time. Tests put the program at any moment with a clock
// of their own (testsupport/clocks.h).

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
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

// CPU time the calling thread has used, in seconds: what a piece of work cost, whatever the
// thread waited for in between.
double thread_cpu_seconds();

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t now_ms() const = 0;
    LocalTime local_now() const { return to_local(now_ms()); }

    // Listening to the clock's jumps while it lives; the clock must outlive it.
    class Listening final {
    public:
        Listening() = default;
        Listening(const Clock* clock, int id) : clock_(clock), id_(id) {}
        Listening(Listening&& other) noexcept { *this = std::move(other); }
        Listening& operator=(Listening&& other) noexcept;
        ~Listening() { stop(); }

    private:
        void stop();

        const Clock* clock_ = nullptr;
        int id_ = 0;
    };
    // `listener` runs whenever the clock jumps instead of running on: it was set, or the machine
    // woke from a suspend. Timers run on the steady clock, which follows neither, so whatever
    // waits for a moment of this clock looks again then. Listeners run on the thread that tells
    // of the jump (the UI thread) and must not tell of another one.
    [[nodiscard]] Listening listen_for_jumps(std::function<void()> listener) const;
    // Tells every listener of a jump.
    void tell_jump() const;

private:
    mutable std::mutex listeners_mutex_;
    mutable std::map<int, std::function<void()>> listeners_;
    mutable int next_listener_ = 0;
};

class SystemClock final : public Clock {
public:
    std::int64_t now_ms() const override;
};

} // namespace common
