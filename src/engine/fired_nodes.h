#pragma once
// The fired-node memory: which plan has fired for which time node of which day. It lives as
// long as the process, so a node fires once even across stop and start; a restart of the
// program forgets it. Keys are kept for the newest day remembered and the day before it (a
// clock set back over midnight, a node fired late after midnight), so a program left running
// for months keeps two days' keys.

#include "common/clock.h"

#include <map>
#include <string>
#include <unordered_set>

namespace engine {

// Date text + plan name + "HH:MM" of the node: 2024年3月5日早班08:05.
std::string fired_key(const std::string& nick, const common::LocalTime& node);

class FiredNodes final {
public:
    FiredNodes() = default;
    FiredNodes(const FiredNodes&) = delete;
    FiredNodes& operator=(const FiredNodes&) = delete;

    // `node` names the node by its date, hour and minute; the rest is not looked at.
    bool has_fired(const std::string& nick, const common::LocalTime& node) const;
    void remember(const std::string& nick, const common::LocalTime& node);
    std::size_t size() const;

private:
    // Whole keys, not one text searched for a key: a plan named like another plan plus a
    // time ("早班08:05") must not hide that plan's node. By day, counted from the epoch.
    std::map<long long, std::unordered_set<std::string>> days_;
};

} // namespace engine
