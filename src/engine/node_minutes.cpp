/*
 * Reads the node minutes from the text by sliding a five-character window over it and sets one bit
 * per valid "HH:MM". next_from scans the bits forward from a given minute.
 */
#include "engine/node_minutes.h"

namespace engine {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
int two_digit_value(char tens, char ones) { return (tens - '0') * 10 + (ones - '0'); }

} // namespace

NodeMinutes::NodeMinutes(std::string_view times) {
    // Every place where "DD:DD" stands, overlapping ones too: "08:05:30" holds 08:05 and 05:30.
    for (std::size_t i = 0; i + 5 <= times.size(); ++i) {
        const std::string_view t = times.substr(i, 5);
        if (!is_digit(t[0]) || !is_digit(t[1]) || t[2] != ':' || !is_digit(t[3]) || !is_digit(t[4]))
            continue;
        const int hour = two_digit_value(t[0], t[1]);
        const int minute = two_digit_value(t[3], t[4]);
        // Matches such as "25:00" or "12:60" fit the pattern but are skipped.
        if (hour < 24 && minute < 60)
            minutes_.set(static_cast<std::size_t>(hour * 60 + minute));
    }
}

int NodeMinutes::next_from(int minute) const {
    // A negative start counts from 0, and a start of 1440 or more returns -1 at once.
    for (int m = minute < 0 ? 0 : minute; m < kMinutesPerDay; ++m) {
        if (minutes_.test(static_cast<std::size_t>(m)))
            return m;
    }
    return -1;
}

} // namespace engine
