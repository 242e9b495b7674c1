/*
 * Keeps fired nodes in a map from day number to plan name to a 1440-bit set of minutes. remember
 * sets one bit and then trims the oldest days, and has_fired reads the same bit back.
 */
#include "engine/fired_nodes.h"

namespace engine {
namespace {

std::size_t minute_of(const common::LocalTime& t) { return static_cast<std::size_t>(t.hour * 60 + t.minute); }

} // namespace

// Counts years from March, so a leap day ends its year. For 1970-01-01: y=1969, era=4,
// year_of_era=369, day_of_year=306, day_of_era=135080, and 4*146097+135080-719468 gives 0.
long long day_number(const common::LocalTime& t) {
    const long long y = t.month <= 2 ? t.year - 1 : t.year;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long year_of_era = y - era * 400;
    const long long day_of_year = (153 * (t.month + (t.month > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
    const long long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

bool FiredNodes::has_fired(const std::string& nick, const common::LocalTime& node) const {
    const auto day = days_.find(day_number(node));
    if (day == days_.end())
        return false;
    const auto plan = day->second.find(nick);
    return plan != day->second.end() && plan->second.test(minute_of(node));
}

void FiredNodes::remember(const std::string& nick, const common::LocalTime& node, const common::LocalTime& today) {
    days_[day_number(node)][nick].set(minute_of(node));
    const long long kept_from = day_number(today) - 2;
    // Days go only while more than 32 are held and the oldest lies before two days ahead of
    // today's date.
    while (days_.size() > kDaysHeld && days_.begin()->first < kept_from)
        days_.erase(days_.begin());
}

std::size_t FiredNodes::size() const {
    std::size_t nodes = 0;
    for (const auto& [day, plans] : days_) {
        for (const auto& [nick, minutes] : plans)
            nodes += minutes.count();
    }
    return nodes;
}

} // namespace engine
