#pragma once
// Everything about telling the agent, put together over the data folder: the courier on the
// program's network, the alert centre with its outbox, the daily summary and the watch for
// repeated site messages. The program makes one; the run calls on its parts, the settings window
// opens over it.

#include "alerts/alert_center.h"
#include "alerts/daily_summary.h"
#include "alerts/network_courier.h"
#include "alerts/repeated_message_watch.h"

#include <filesystem>

namespace common { class Clock; }
namespace http { class Network; }
namespace store { class PlanStore; }

namespace alerts {

// The files in the data folder, each its owner's alone.
inline constexpr const char* kSettingsFileName = "alerts.json";
inline constexpr const char* kOutboxFileName = "alert_outbox.json";
inline constexpr const char* kDayCountsFileName = "alert_day.json";

class AlertService final {
public:
    // Everything passed in must outlive the service.
    AlertService(const std::filesystem::path& data, const common::Clock& clock, http::Network& network,
                 store::PlanStore& store, CourierOptions options = {});
    AlertService(const AlertService&) = delete;
    AlertService& operator=(const AlertService&) = delete;

    AlertCenter& center() { return center_; }
    DailySummary& summary() { return summary_; }
    RepeatedMessageWatch& repeats() { return repeats_; }
    Courier& courier() { return courier_; }
    const std::filesystem::path& settings_file() const { return settings_file_; }

    // The settings window saved: the summary's time may have changed.
    void settings_saved() { summary_.reschedule(); }

private:
    const std::filesystem::path settings_file_;
    NetworkCourier courier_;
    AlertCenter center_;
    DailySummary summary_;
    RepeatedMessageWatch repeats_;
};

} // namespace alerts
