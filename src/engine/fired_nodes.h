#pragma once
// The fired-node memory: which plan has fired for which time node of which day. It lives as long
// as the process, so a node fires once even across stop and start, and when the clock is set
// back by minutes or by days; a restart of the program forgets it.
//
// A node is remembered by its date, the plan's whole name and its minute: a plan named like
// another plan plus a time ("早班08:05") never hides that plan's node. A day's nodes of one plan
// take one bit each. The oldest days go only once more than a month of days is held, and never
// one within two days of the clock's date: forgetting them changes an answer only for a clock
// set back by more than a month, and a program left running for months stays small.

#include "common/clock.h"

#include <bitset>
#include <map>
#include <string>
#include <unordered_map>

namespace engine {

class FiredNodes final {
public:
    // Days held before the oldest ones go.
    static constexpr std::size_t kDaysHeld = 32;

    FiredNodes() = default;
    FiredNodes(const FiredNodes&) = delete;
    FiredNodes& operator=(const FiredNodes&) = delete;

    // `node` names the node by its date, hour and minute; the rest is not looked at.
    bool has_fired(const std::string& nick, const common::LocalTime& node) const;
    // `today` is the clock's date now, which decides what may be forgotten.
    void remember(const std::string& nick, const common::LocalTime& node, const common::LocalTime& today);
    // Nodes remembered.
    std::size_t size() const;

private:
    using DayMinutes = std::bitset<24 * 60>;
    // By day, counted from the epoch; then by plan name.
    std::map<long long, std::unordered_map<std::string, DayMinutes>> days_;
};

// Days since 1970-01-01 of the date `t` lies on (proleptic Gregorian).
long long day_number(const common::LocalTime& t);

} // namespace engine
