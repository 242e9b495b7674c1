#pragma once
// What the agent away from the PC is told: an alert of one kind, a short title and text, and
// the key that identical alerts share so that repeats close together go out as one.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace alerts {

enum class AlertKind {
    signed_out,            // the run stopped because the site signed the agent out
    resumed,               // the run went on by itself after a new sign-in
    power_off_soon,        // a scheduled power-off is a minute away
    repeated_site_message, // the site answered the same message again and again
    missed_nodes,          // nodes more than 30 minutes late, not sent
    daily_summary,         // the day's figures at the set time
    test,                  // 发送测试消息 in the settings window; no switch
};

// The kinds the agent can switch off, in the order the settings window shows them.
inline constexpr std::array kSwitchableKinds = {AlertKind::signed_out,   AlertKind::resumed,
                                                AlertKind::power_off_soon, AlertKind::repeated_site_message,
                                                AlertKind::missed_nodes, AlertKind::daily_summary};

// A kind's name in the files and in the generic webhook's "event" field.
std::string_view kind_name(AlertKind kind);
std::optional<AlertKind> kind_named(std::string_view name);

struct Alert {
    AlertKind kind = AlertKind::test;
    std::string title;
    std::string text;
    // Alerts with the same key within the merge window go out as one with a count. Empty: the
    // kind, title and text make the key, so only identical alerts merge.
    std::string merge_key;

    std::string key() const;
    bool operator==(const Alert&) const = default;
};

} // namespace alerts
