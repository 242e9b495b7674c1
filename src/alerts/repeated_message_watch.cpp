/*
 * Follows each refresh outcome with two records: a per-plan firing record of whether every listing
 * so far got one same message, and a per-listing streak of consecutive nodes with the same
 * message. refresh_seen updates both, firing_ended closes and judges the firing record, and both
 * hand a finding to report, which lets each message out once a day. forget_other_days runs first,
 * clearing earlier days' state whenever a new day appears.
 */
#include "alerts/repeated_message_watch.h"

namespace alerts {

// The same day returns at once; only a new day empties the reported set and drops records of other
// days.
void RepeatedMessageWatch::forget_other_days(const std::string& day) {
    if (day == day_)
        return;
    day_ = day;
    reported_.clear();
    std::erase_if(streaks_, [&day](const auto& entry) { return entry.second.day != day; });
    std::erase_if(firings_, [&day](const auto& entry) { return entry.second.day != day; });
}

// Once a message and day, whichever way it was found.
std::optional<RepeatedMessage> RepeatedMessageWatch::report(RepeatedMessage found) {
    // Keyed by message alone, so the same message from another plan is also held back for the rest
    // of the day.
    if (!reported_.insert(found.message).second)
        return std::nullopt;
    return found;
}

std::optional<RepeatedMessage> RepeatedMessageWatch::refresh_seen(const RefreshSeen& refresh) {
    forget_other_days(refresh.day);

    Firing& firing = firings_[refresh.plan];
    // A fresh entry (no listings yet) or another node or day starts a new firing record.
    if (firing.node != refresh.node || firing.day != refresh.day || firing.listings == 0)
        firing = {refresh.node, refresh.day, 0, refresh.message};
    ++firing.listings;
    // One differing listing, a success included, empties the shared message for the rest of this
    // firing.
    if (firing.message != refresh.message)
        firing.message.clear();

    const auto key = std::make_pair(refresh.plan, refresh.listing);
    if (refresh.message.empty()) {
        streaks_.erase(key);
        return std::nullopt;
    }
    Streak& streak = streaks_[key];
    // The same node seen again (a late firing of it) is not another node in the row.
    if (streak.node == refresh.node && streak.day == refresh.day && streak.message == refresh.message)
        return std::nullopt;
    // For example "已下架" at 08:00, 08:30 and 09:00 gives nodes 1, 2 and 3 and a report at 09:00;
    // another message or day starts again at 1.
    if (streak.day == refresh.day && streak.message == refresh.message)
        ++streak.nodes;
    else
        streak = {refresh.day, {}, refresh.message, 1};
    streak.node = refresh.node;
    if (streak.nodes < kNodesInARow)
        return std::nullopt;
    return report({refresh.plan, refresh.message, streak.nodes});
}

std::optional<RepeatedMessage> RepeatedMessageWatch::firing_ended(const std::string& plan, const std::string& node,
                                                                  const std::string& day) {
    const auto found = firings_.find(plan);
    if (found == firings_.end())
        return std::nullopt;
    const Firing firing = found->second;
    firings_.erase(found);
    // The record is erased either way; it counts only for the same node and day, two or more
    // listings and a message that every listing shared.
    if (firing.node != node || firing.day != day || firing.listings < 2 || firing.message.empty())
        return std::nullopt;
    forget_other_days(day);
    return report({plan, firing.message, firing.listings});
}

} // namespace alerts
