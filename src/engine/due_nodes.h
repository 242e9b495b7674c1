#pragma once
// Which plans have time nodes due between the first minute the run has not checked and now, and
// what each node's lateness makes of it: the run's rules of time, apart from its state. Moments
// are milliseconds since the epoch, read in the machine's local time.
//
// A node is due from its minute on until it has fired (or was passed over); one more than 30
// minutes late is missed, not sent. A check looks back no further than the fired-node memory
// reaches, however long the machine slept or far the clock was set forward. A clock set back
// checks from its new minute: what lies ahead of it was checked already, and the fired-node
// memory keeps anything from firing twice.

#include "engine/fired_nodes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

inline constexpr std::int64_t kMinuteMs = 60'000;
// Nodes more than this late are not sent any more.
inline constexpr std::int64_t kLatestCatchUpMs = 30 * kMinuteMs;
// A check goes back no further than this: as far as the fired-node memory reaches.
inline constexpr std::int64_t kLongestLookBackMs = 31 * 24 * 60 * kMinuteMs;

// One row of the plan list: its name and its time-node text.
struct PlanTimes {
    std::string nick;
    std::string times;
};

// A plan with due nodes that have not fired, each list ascending. Missed nodes are older than
// any in time.
struct DuePlan {
    std::string nick;
    // More than 30 minutes late.
    std::vector<std::int64_t> missed;
    std::vector<std::int64_t> in_time;

    // Both, ascending.
    std::vector<std::int64_t> nodes() const;
};

struct DueNodes {
    // The first minute the check covered: the one asked for, this minute for a clock set back
    // before it, or the look-back limit.
    std::int64_t from = 0;
    // The look-back limit cut the check short: nodes before `from` were passed over.
    bool passed_over = false;
    // In the order of the plan list; a name on several rows is the plan of its first row, and a
    // plan with nothing due is not here.
    std::vector<DuePlan> plans;
    // The first node after this minute of any plan; none when no plan has a node.
    std::optional<std::int64_t> next_node;
};

// The start of the local minute `ms` lies in.
std::int64_t minute_start(std::int64_t ms);
bool too_late(std::int64_t node, std::int64_t now);

// The nodes due from the minute `first_unchecked` up to and including the minute of `now` that
// `fired` does not hold.
DueNodes due_nodes(const std::vector<PlanTimes>& plans, std::int64_t first_unchecked, std::int64_t now,
                   const FiredNodes& fired);

// The order in which due plans fire: the earliest node first, and among plans whose first nodes
// share a minute, the order of the plan list.
std::vector<DuePlan> in_firing_order(std::vector<DuePlan> plans);

} // namespace engine
