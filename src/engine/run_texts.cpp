/*
 * Builds every log line and status text the run shows, each by joining strings. Nodes are
 * milliseconds since the epoch, turned into local time. node_text leaves out the date when the
 * node and now fall on the same local day, and node_list names at most 20 nodes before giving a
 * count. fired picks its wording by whether the latest due node is the current minute.
 */
#include "engine/run_texts.h"

#include "engine/due_nodes.h"

namespace engine::run_texts {
namespace {

// Nodes named in one line at most; the rest are counted.
constexpr std::size_t kNodesNamed = 20;

bool same_date(const common::LocalTime& a, const common::LocalTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

// A plan row without a name has none to show.
std::string shown_name(const std::string& nick) { return nick.empty() ? "（无名方案）" : nick; }

} // namespace

std::string running_state(const common::LocalTime& now) {
    return "任务执行中 " + std::to_string(now.hour) + "时" + std::to_string(now.minute) + "分" +
           std::to_string(now.second) + "秒";
}

std::string node_text(std::int64_t node, std::int64_t now) {
    const common::LocalTime t = common::to_local(node);
    // Local dates are compared, so a node at 23:59 yesterday is shown with its month and day.
    if (same_date(t, common::to_local(now)))
        return common::hh_mm(t);
    return std::to_string(t.month) + "月" + std::to_string(t.day) + "日" + common::hh_mm(t);
}

std::string node_list(const std::vector<std::int64_t>& nodes, std::int64_t now) {
    std::string list;
    // With 25 nodes, 20 times are named, then "…等 25 个"; the count is the total, not the rest.
    for (std::size_t i = 0; i < nodes.size() && i < kNodesNamed; ++i)
        list += (i ? "," : "") + node_text(nodes[i], now);
    if (nodes.size() > kNodesNamed)
        list += "…等 " + std::to_string(nodes.size()) + " 个";
    return list;
}

std::string fired(const std::string& nick, const std::vector<std::int64_t>& due, std::int64_t now) {
    // `due` must not be empty. With due {08:03, 08:05} at 08:05:10, the last node is this minute,
    // so only 08:03 is listed as late.
    if (due.back() == minute_start(now)) {
        if (due.size() == 1)
            return nick + " 符合时间节点";
        const std::vector<std::int64_t> late(due.begin(), due.end() - 1);
        return nick + " 符合时间节点（含迟到的 " + node_list(late, now) + "）";
    }
    // Otherwise every node is late, and lateness is counted from the earliest in whole minutes,
    // rounded down: 08:00 due at 08:07:40 gives 7.
    const std::int64_t minutes_late = (now - due.front()) / kMinuteMs;
    return nick + " 符合时间节点 " + node_list(due, now) + "（迟到 " + std::to_string(minutes_late) + " 分钟补发）";
}

std::string missed(const std::string& nick, const std::vector<std::int64_t>& nodes, std::int64_t now) {
    return nick + " 错过时间节点 " + node_list(nodes, now) + "（迟到超过 30 分钟，不再刷新）";
}

std::string unreadable(const std::string& nick, const std::vector<std::int64_t>& nodes, std::int64_t now) {
    // Here and in unsent the name may be empty, so shown_name supplies a placeholder.
    return shown_name(nick) + " 无法读取，时间节点 " + node_list(nodes, now) + " 不刷新";
}

std::string deferred(const std::string& nick, const std::vector<std::int64_t>& nodes, std::int64_t now) {
    return nick + " 暂缓时间节点 " + node_list(nodes, now) + "（未取得经纪人ID，取得后补发）";
}

std::string unsent(const std::string& nick, const std::vector<std::int64_t>& nodes, std::int64_t now,
                   const std::string& reason) {
    return shown_name(nick) + " 未刷新时间节点 " + node_list(nodes, now) + "（" + reason + "）";
}

std::string nothing_selected(const std::string& nick) { return nick + " 未取到需要刷新的id"; }

std::string catching_up(std::int64_t from, std::int64_t now) {
    return "程序上次在刷新中意外结束，" + node_text(from, now) + " 以来到期的时间节点补发（迟到超过 30 分钟的不再刷新）";
}

std::string firing_begins(const std::string& nick) { return nick + " 正在刷新"; }

std::string listing_succeeded(const std::string& nick, const std::string& listing) {
    return listing_answered(nick, listing, "成功");
}

std::string listing_answered(const std::string& nick, const std::string& listing, const std::string& answer) {
    return nick + " " + listing + "  " + answer;
}

std::string fault(const std::string& what) { return "内部错误：" + what + "，刷新已停止，可重新开始操作"; }

std::string change_refused(const char* from, const char* to) {
    return std::string("运行状态由 ") + from + " 变为 " + to + " 不在允许之列";
}

std::string state_broken(const char* state, const std::string& what) {
    return std::string("运行状态 ") + state + " 下" + what;
}

} // namespace engine::run_texts
