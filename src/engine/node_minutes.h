#pragma once
// The minutes of the day at which a plan is due: every minute whose two-digit "HH:MM" occurs
// anywhere in the plan's time-node text. A search of the text for the clock's "HH:MM" finds
// exactly these, so "18:05" is not 08:05 and a node written "8:05" is never due.

#include <bitset>
#include <string_view>

namespace engine {

inline constexpr int kMinutesPerDay = 24 * 60;

class NodeMinutes final {
public:
    NodeMinutes() = default;
    explicit NodeMinutes(std::string_view times);

    // `minute` counted from midnight, 0..1439.
    bool has(int minute) const { return minute >= 0 && minute < kMinutesPerDay && minutes_.test(static_cast<std::size_t>(minute)); }
    bool empty() const { return minutes_.none(); }
    // The first node minute at or after `minute`; -1 when none is left in the day.
    int next_from(int minute) const;

private:
    std::bitset<kMinutesPerDay> minutes_;
};

} // namespace engine
