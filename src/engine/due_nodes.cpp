/*
 * Finds, for each plan, the node minutes between a start moment and now that have not fired,
 * splits them into missed and in time, and finds the next node after now. due_nodes walks each
 * local date from the first day to today and asks NodeMinutes for the node minutes in range. It
 * turns each date and minute into a moment with from_local, then keeps it only if it lies in the
 * window and FiredNodes does not hold it. in_firing_order then sorts the due plans by their
 * earliest node.
 */
#include "engine/due_nodes.h"

#include "common/clock.h"
#include "engine/node_minutes.h"

#include <algorithm>
#include <unordered_set>

namespace engine {
namespace {

int minute_of_day(const common::LocalTime& t) { return t.hour * 60 + t.minute; }

// Midnight of the local date `t` lies on, and of the next date.
common::LocalTime date_of(const common::LocalTime& t) { return {t.year, t.month, t.day, 0, 0, 0, 0}; }
common::LocalTime next_date(const common::LocalTime& date) {
    // Noon, well clear of any change of clocks, normalised by the calendar.
    return date_of(common::to_local(common::from_local({date.year, date.month, date.day + 1, 12, 0, 0, 0})));
}
// Splits a minute of the day into hour and minute: 485 becomes 08:05 on `date`.
std::int64_t at_minute(const common::LocalTime& date, int minute) {
    return common::from_local({date.year, date.month, date.day, minute / 60, minute % 60, 0, 0});
}

} // namespace

// Drops the local seconds and milliseconds: a reading of 08:05:42.300 gives `ms` minus 42300.
std::int64_t minute_start(std::int64_t ms) {
    const common::LocalTime t = common::to_local(ms);
    return ms - (t.second * 1000LL + t.millisecond);
}

// Strictly more than 30 minutes: a node exactly 30 minutes old is still in time.
bool too_late(std::int64_t node, std::int64_t now) { return now - node > kLatestCatchUpMs; }

std::vector<std::int64_t> DuePlan::nodes() const {
    std::vector<std::int64_t> all = missed;
    all.insert(all.end(), in_time.begin(), in_time.end());
    return all;
}

DueNodes due_nodes(const std::vector<PlanTimes>& plans, std::int64_t first_unchecked, std::int64_t now,
                   const FiredNodes& fired) {
    const std::int64_t this_minute = minute_start(now);
    DueNodes due;
    // A `first_unchecked` later than this minute comes from a clock set back, so the check starts
    // at this minute instead.
    due.from = std::min(first_unchecked, this_minute);
    if (due.from < this_minute - kLongestLookBackMs) {
        due.from = this_minute - kLongestLookBackMs;
        due.passed_over = true;
    }
    const common::LocalTime from_local = common::to_local(due.from);
    const common::LocalTime now_local = common::to_local(this_minute);
    const common::LocalTime first_day = date_of(from_local);
    const common::LocalTime today = date_of(now_local);
    const common::LocalTime tomorrow = next_date(today);
    // Only the first row of a name counts; later rows with the same nick are skipped.
    std::unordered_set<std::string> seen;
    for (const PlanTimes& row : plans) {
        if (!seen.insert(row.nick).second)
            continue;
        const NodeMinutes nodes(row.times);
        if (nodes.empty())
            continue;
        DuePlan plan{row.nick, {}, {}};
        // `first_day` is never after `today`, because `from` is at most this minute, so the loop
        // always reaches `last` and breaks.
        for (common::LocalTime date = first_day;; date = next_date(date)) {
            const bool last = date == today;
            const int last_minute = last ? minute_of_day(now_local) : kMinutesPerDay - 1;
            // The first date starts at the minute of `from`, the last stops at the minute of now,
            // and the dates between cover all 1440 minutes.
            for (int m = nodes.next_from(date == first_day ? minute_of_day(from_local) : 0); m != -1 && m <= last_minute;
                 m = nodes.next_from(m + 1)) {
                const std::int64_t at = at_minute(date, m);
                // Dates and minutes rise together, so `missed` and `in_time` each stay ascending.
                if (at >= due.from && at <= this_minute && !fired.has_fired(row.nick, common::to_local(at)))
                    (too_late(at, now) ? plan.missed : plan.in_time).push_back(at);
            }
            if (last)
                break;
        }
        if (!plan.missed.empty() || !plan.in_time.empty())
            due.plans.push_back(std::move(plan));
        // A plan got this far only with a node, so `next_from(0)` on the next date never gives -1.
        const int later_today = nodes.next_from(minute_of_day(now_local) + 1);
        const std::int64_t next =
            later_today != -1 ? at_minute(today, later_today) : at_minute(tomorrow, nodes.next_from(0));
        due.next_node = due.next_node ? std::min(*due.next_node, next) : next;
    }
    return due;
}

std::vector<DuePlan> in_firing_order(std::vector<DuePlan> plans) {
    std::ranges::stable_sort(plans, {}, [](const DuePlan& plan) {
        // Every plan in `due.plans` has a non-empty list, and any missed node is older than every
        // in-time one, so this is the plan's earliest node; the stable sort keeps plan-list order
        // on ties.
        return plan.missed.empty() ? plan.in_time.front() : plan.missed.front();
    });
    return plans;
}

} // namespace engine
