/*
 * Stamps each message with the clock's local time and hands the finished line to listeners.
 */
#include "common/log.h"

#include "common/clock.h"
#include "common/text.h"

namespace common {

void Log::append(const std::string& message) {
    const LocalTime t = clock_.local_now();
    Q_EMIT line_appended(hh_mm(t) + ":" + two_digits(t.second) + "  " + message + "\r\n");
}

} // namespace common
