#pragma once
// Where every alert goes. It applies the kind's switch, merges identical alerts within the merge
// window into one with a count, hands each alert to every enabled channel through the courier,
// keeps each channel within its limit of messages a minute, tries a failing channel again after
// 1, 5 and 30 minutes and then tells the log once, and keeps what has not gone out in the outbox
// file, which it sends first when it starts. tell() only takes the alert in: the sending runs
// later, from the event loop.

#include "alerts/alert.h"
#include "alerts/alert_texts.h"
#include "alerts/outbox.h"
#include "common/clock_alarm.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace common { class Clock; }

namespace alerts {

class Courier;
struct AlertSettings;
struct SendResult;

class AlertCenter final : public QObject {
public:
    struct Files {
        std::filesystem::path settings; // the alert settings (alert_settings.h)
        std::filesystem::path outbox;
    };
    // The clock and the courier must outlive the centre. `host` names the PC in every message.
    AlertCenter(const common::Clock& clock, Courier& courier, Files files, std::string host = machine_name());
    // Keeps what has not gone out in the outbox.
    ~AlertCenter() override;
    AlertCenter(const AlertCenter&) = delete;
    AlertCenter& operator=(const AlertCenter&) = delete;

    // Where the centre tells what the agent should know: a channel that failed, one that came
    // back, an outbox file it could not read. Lines name the channel, never its address or
    // secret. What happened before there was a log is told at once.
    using Log = std::function<void(const std::string&)>;
    void set_log(Log log);

    // Returns at once.
    void tell(const Alert& alert);

    // Alerts waiting to go out, merged repeats counted once (tests, benchmarks).
    std::size_t waiting() const { return outbox_.alerts.size(); }

    // A failing channel is tried again after these, and every last one from then on.
    static constexpr std::array<std::int64_t, 3> kRetryDelaysMs = {60'000, 5 * 60'000, 30 * 60'000};
    // A channel sends at most this many messages in any minute: the group robots take 20.
    static constexpr std::size_t kMessagesPerMinute = 19;
    // An alert that could not go out for a day is given up.
    static constexpr std::int64_t kGiveUpAfterMs = 24 * 3600'000;
    // The outbox keeps at most this many alerts; the oldest go first.
    static constexpr std::size_t kMaxWaiting = 200;

private:
    struct ChannelState {
        bool busy = false;
        int failures = 0; // in a row
        std::int64_t next_try_ms = 0;
        bool failure_told = false;
    };

    void open_outbox();
    void pump_soon();
    void pump();
    void pull_back_moments(std::int64_t now, const AlertSettings& settings);
    void release_due(std::int64_t now, const AlertSettings& settings);
    void give_up_old(std::int64_t now);
    void send_next(ChannelKind channel, std::int64_t now, const AlertSettings& settings);
    void take_result(std::uint64_t id, ChannelKind channel, const SendResult& result);
    std::size_t drop_deliveries(ChannelKind channel);
    void drop_finished();
    std::optional<std::int64_t> next_moment(std::int64_t now) const;
    void save_if_changed();
    void log(const std::string& line);

    ChannelState& state(ChannelKind channel) { return channels_[static_cast<std::size_t>(channel)]; }

    const common::Clock& clock_;
    Courier& courier_;
    const Files files_;
    const std::string host_;
    Log log_;
    std::vector<std::string> untold_lines_;
    Outbox outbox_;
    std::array<ChannelState, kChannelCount> channels_{};
    common::ClockAlarm alarm_;
    bool pump_queued_ = false;
    bool changed_ = false;
    bool save_failure_told_ = false;
    bool settings_failure_told_ = false;
};

} // namespace alerts
