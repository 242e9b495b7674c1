#pragma once
// Time as the simulation reckons it: milliseconds since the epoch, in the machine's local time.

#include <cstdint>
#include <string>

namespace sim {

using Ms = std::int64_t;
inline constexpr Ms kSecond = 1000;
inline constexpr Ms kMinute = 60 * kSecond;
inline constexpr Ms kHour = 60 * kMinute;
inline constexpr Ms kDay = 24 * kHour;

// The start of the local minute `ms` lies in.
Ms minute_of(Ms ms);
int minute_of_day(Ms ms);
// "3/4 08:05:00"
std::string clock_text(Ms ms);
// "-2h5m"
std::string duration_text(Ms ms);

} // namespace sim
