#include "engine/fired_nodes.h"

#include "common/text.h"

namespace engine {
namespace {

// Days since 1970-01-01 of a calendar date (proleptic Gregorian).
long long day_number(const common::LocalTime& t) {
    const long long y = t.month <= 2 ? t.year - 1 : t.year;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long year_of_era = y - era * 400;
    const long long day_of_year = (153 * (t.month + (t.month > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
    const long long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

} // namespace

std::string fired_key(const std::string& nick, const common::LocalTime& node) {
    return common::date_text(node) + nick + common::two_digits(node.hour) + ":" + common::two_digits(node.minute);
}

bool FiredNodes::has_fired(const std::string& nick, const common::LocalTime& node) const {
    const auto day = days_.find(day_number(node));
    return day != days_.end() && day->second.contains(fired_key(nick, node));
}

void FiredNodes::remember(const std::string& nick, const common::LocalTime& node) {
    const long long day = day_number(node);
    // A day older than the one before the newest can never come round again.
    if (!days_.empty() && day < days_.rbegin()->first - 1)
        return;
    days_[day].insert(fired_key(nick, node));
    const long long oldest_kept = days_.rbegin()->first - 1;
    while (days_.begin()->first < oldest_kept)
        days_.erase(days_.begin());
}

std::size_t FiredNodes::size() const {
    std::size_t keys = 0;
    for (const auto& [day, day_keys] : days_)
        keys += day_keys.size();
    return keys;
}

} // namespace engine
