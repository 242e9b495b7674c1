#pragma once
// The alert settings: the channels (addresses, secrets, the mailbox and its authorisation code),
// which kinds are told, the merge window and the daily summary's time. They live in one file in
// the data folder, readable and writable by its owner alone, and never reach the log.

#include "alerts/alert.h"
#include "store/setting.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace alerts {

enum class ChannelKind { wecom, dingtalk, feishu, email, webhook, apprise };
inline constexpr std::size_t kChannelCount = 6;
inline constexpr std::array kChannelKinds = {ChannelKind::wecom, ChannelKind::dingtalk, ChannelKind::feishu,
                                             ChannelKind::email, ChannelKind::webhook, ChannelKind::apprise};

// "企业微信群机器人" …, as the window and the log name the channel.
std::string_view channel_title(ChannelKind kind);
// The channel's name in the settings file.
std::string_view channel_name(ChannelKind kind);
std::optional<ChannelKind> channel_named(std::string_view name);
// The three group robots, which take at most 20 messages a minute.
bool is_robot(ChannelKind kind);

enum class MailSecurity { ssl, starttls };

// The settings file's numbers, with their defaults and ranges.
inline constexpr store::Number kMailPort{"port", 465, 1, 65535};
// Identical alerts within this many minutes go out as one; 0 merges nothing.
inline constexpr store::Number kMergeMinutes{"merge_minutes", 30, 0, 24 * 60};

struct ChannelSettings {
    bool enabled = false;
    // The robot's or the webhook's address; for Apprise its addresses, one a line.
    std::string address{};
    // The robot's signing secret (DingTalk's 加签, Feishu's), or the mailbox's authorisation code.
    std::string secret{};
    // E-mail only.
    std::string server{};
    int port = kMailPort.by_default;
    MailSecurity security = MailSecurity::ssl;
    std::string user{};
    std::string recipient{};
    // Certificates to trust for the mail server besides the system's (a company's own
    // authority); empty: the system's alone.
    std::string certificate_file{};

    bool operator==(const ChannelSettings&) const = default;
    // Whether it holds what the channel needs to send at all.
    bool complete(ChannelKind kind) const;
};

struct AlertSettings {
    std::array<ChannelSettings, kChannelCount> channels{};
    // Whether each kind is told, by its place in kSwitchableKinds: all but the daily summary.
    std::array<bool, kSwitchableKinds.size()> kinds_on{true, true, true, true, true, false};
    int merge_minutes = kMergeMinutes.by_default;
    int summary_hour = 20;
    int summary_minute = 0;

    ChannelSettings& channel(ChannelKind kind) { return channels[static_cast<std::size_t>(kind)]; }
    const ChannelSettings& channel(ChannelKind kind) const { return channels[static_cast<std::size_t>(kind)]; }
    // The test message always is.
    bool told(AlertKind kind) const;
    void set_told(AlertKind kind, bool on);
    bool operator==(const AlertSettings&) const = default;
};

// The settings file's contents. A missing file gives the defaults (no channel); a file that
// cannot be read or understood gives nothing, so that nobody acts on settings it could not see.
std::optional<AlertSettings> read_alert_settings(const std::filesystem::path& file);
// Saves atomically, owner-only; false when the file could not be written.
bool save_alert_settings(const std::filesystem::path& file, const AlertSettings& settings);

// What the window shows of a saved secret: an address keeps its scheme and host
// ("https://oapi.dingtalk.com/…"), anything else only that something is saved.
std::string masked(std::string_view secret);
// What it shows of saved Apprise addresses: each one's scheme alone ("ntfys://"), one a line,
// since many services take their token as the host.
std::string masked_apprise(std::string_view addresses);

} // namespace alerts
