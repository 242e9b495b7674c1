#pragma once
// Notices a site message that keeps coming back: the same message for every listing of a firing,
// or for one listing at three of its nodes in a row (a used-up quota, a listing taken down).
// Each message is reported at most once a day. Plain logic: the run hands in what each refresh
// got, the caller makes the alert.

#include <optional>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace alerts {

struct RefreshSeen {
    std::string plan, listing;
    std::string node; // "08:05"
    std::string day;  // the date, as the run writes it
    // The site's message; empty when the refresh succeeded or brought no message.
    std::string message;
};

struct RepeatedMessage {
    std::string plan;
    std::string message;
    int count = 0; // listings of the firing, or nodes in a row
};

class RepeatedMessageWatch final {
public:
    // One listing's outcome at a firing; a report when it makes three nodes in a row.
    std::optional<RepeatedMessage> refresh_seen(const RefreshSeen& refresh);
    // The firing of `plan` at `node` is over; a report when each of its listings (two or more)
    // got the same message.
    std::optional<RepeatedMessage> firing_ended(const std::string& plan, const std::string& node, const std::string& day);

    static constexpr int kNodesInARow = 3;

private:
    std::optional<RepeatedMessage> report(RepeatedMessage found);
    void forget_other_days(const std::string& day);

    struct Firing {
        std::string node, day;
        int listings = 0;
        std::string message; // shared by every listing so far; empty once one differed
    };
    std::map<std::string, Firing> firings_; // by plan
    struct Streak {
        std::string day, node, message;
        int nodes = 0;
    };
    std::map<std::pair<std::string, std::string>, Streak> streaks_; // by plan and listing
    std::string day_;
    std::set<std::string> reported_; // messages reported on day_
};

} // namespace alerts
