#pragma once
// Every line the run writes in the operation log and every state it shows, in one place, so
// that what the agent reads can be changed without going through the run's rules.

#include "common/clock.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine::run_texts {

// Pane 1 while a run is active: "任务执行中 8时5分0秒", the numbers without leading zeros.
std::string running_state(const common::LocalTime& now);
inline constexpr const char* kStoppedState = "任务已经停止";

// A node's minute, "08:05"; a node of another day than `now` carries its date: "3月4日23:59".
std::string node_text(std::int64_t node, std::int64_t now);
// "08:05,08:06", the first few of many followed by how many there are.
std::string node_list(const std::vector<std::int64_t>& nodes, std::int64_t now);

// What became of due nodes. `due` ends with the latest node, which may be of this minute.
std::string fired(const std::string& nick, const std::vector<std::int64_t>& due, std::int64_t now);
std::string missed(const std::string& nick, const std::vector<std::int64_t>& nodes, std::int64_t now);
std::string unreadable(const std::string& nick, const std::vector<std::int64_t>& nodes, std::int64_t now);
std::string deferred(const std::string& nick, const std::vector<std::int64_t>& nodes, std::int64_t now);
std::string unsent(const std::string& nick, const std::vector<std::int64_t>& nodes, std::int64_t now,
                   const std::string& reason);
inline constexpr const char* kSignedOutReason = "未登录账号";
std::string nothing_selected(const std::string& nick);
inline constexpr const char* kPassedOver = "时钟前进超过 31 天，更早的时间节点不再补发";
// The first start after the program went down under an active run that had checked up to `from`.
std::string catching_up(std::int64_t from, std::int64_t now);

// The agent ID read before anything is sent, and the sign-in checked between nodes.
inline constexpr const char* kAgentIdRead = "已读取经纪人ID";
inline constexpr const char* kAgentIdNotRead = "未能读取经纪人ID，下次刷新前再读";
inline constexpr const char* kAgentIdSignedOut = "读取经纪人ID：未登录账号";
inline constexpr const char* kSessionNoAnswer = "会话检查：站点没有回应，稍后再查";
inline constexpr const char* kSessionSignedOut = "会话检查：未登录账号";
inline constexpr const char* kGoesOnAfterSignIn = "重新登录后刷新自动继续";
inline constexpr const char* kResumed = "已重新登录，刷新自动继续";

// One plan's firing.
std::string firing_begins(const std::string& nick);
std::string listing_succeeded(const std::string& nick, const std::string& listing);
std::string listing_answered(const std::string& nick, const std::string& listing, const std::string& answer);

// A fault of the run itself, which stops it.
std::string fault(const std::string& what);
std::string change_refused(const char* from, const char* to);
std::string state_broken(const char* state, const std::string& what);
// What a state was found not to hold.
inline constexpr const char* kNoFiring = "没有正在进行的刷新";
inline constexpr const char* kFiringLeft = "仍有正在进行的刷新";
inline constexpr const char* kFiringNotOpen = "安全检查没有登记这次刷新";
inline constexpr const char* kFiringStillOpen = "安全检查仍登记着一次刷新";
inline constexpr const char* kNotReading = "没有在读取经纪人ID";
inline constexpr const char* kStillReading = "仍在读取经纪人ID";
inline constexpr const char* kAlarmLeft = "仍定着下一个时间节点的闹钟";

} // namespace engine::run_texts
