/*
 * Turns simulation milliseconds into local-time figures and text. The clock functions convert
 * through common::to_local and read the fields they need, while duration_text works on the span
 * alone.
 */
#include "sim_time.h"

#include "common/clock.h"
#include "common/text.h"

namespace sim {

Ms minute_of(Ms ms) {
    const common::LocalTime t = common::to_local(ms);
    // Subtracts only the seconds and milliseconds, so 08:05:42.300 gives the stamp of
    // 08:05:00.000.
    return ms - (t.second * kSecond + t.millisecond);
}

int minute_of_day(Ms ms) {
    const common::LocalTime t = common::to_local(ms);
    return t.hour * 60 + t.minute;
}

std::string clock_text(Ms ms) {
    const common::LocalTime t = common::to_local(ms);
    return std::to_string(t.month) + "/" + std::to_string(t.day) + " " + common::two_digits(t.hour) + ":" +
           common::two_digits(t.minute) + ":" + common::two_digits(t.second);
}

std::string duration_text(Ms ms) {
    const char* sign = ms < 0 ? "-" : "";
    ms = ms < 0 ? -ms : ms;
    // Shows only the two largest units and truncates the rest: 90061000 ms (1d 1h 1m 1s) gives
    // "1d1h".
    if (ms >= kDay)
        return sign + std::to_string(ms / kDay) + "d" + std::to_string(ms % kDay / kHour) + "h";
    if (ms >= kHour)
        return sign + std::to_string(ms / kHour) + "h" + std::to_string(ms % kHour / kMinute) + "m";
    if (ms >= kMinute)
        return sign + std::to_string(ms / kMinute) + "m" + std::to_string(ms % kMinute / kSecond) + "s";
    return sign + std::to_string(ms) + "ms";
}

} // namespace sim
