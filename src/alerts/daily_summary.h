#pragma once
// The daily summary: at the set time each day (when its switch is on), the day's successes in
// total and per plan from the plan database, and the failures and missed nodes the run counted,
// go to the alert centre. The two counts are kept in a small file in the data folder, so a
// restart in the middle of the day forgets them not: saved a while after they changed, when the
// day changes and when the summary goes, never once per failure (a site that refuses every
// listing would otherwise cost a write to the disk for each one).

#include "common/clock_alarm.h"

#include <QObject>
#include <QTimer>

#include <filesystem>
#include <string>

namespace common { class Clock; }
namespace store { class PlanStore; }

namespace alerts {

class AlertCenter;

class DailySummary final : public QObject {
public:
    // Everything passed in must outlive the summary. `settings_file` holds its switch and time.
    // Saves what changed when it goes.
    DailySummary(const common::Clock& clock, store::PlanStore& store, AlertCenter& center,
                 std::filesystem::path settings_file, std::filesystem::path counts_file);
    ~DailySummary() override;
    DailySummary(const DailySummary&) = delete;
    DailySummary& operator=(const DailySummary&) = delete;

    // How long changed counts wait to be saved; a kill or a power cut within it loses them.
    static constexpr int kSaveDelayMs = 60'000;

    // The run counts a refresh that failed, and nodes it missed, as they happen.
    void count_failure();
    void count_missed(int nodes = 1);
    long long failures_today() const;
    long long missed_today() const;

    // Sets the alarm from the settings file again: after the settings window saved it.
    void reschedule();

private:
    void ring();
    // The counts belong to today from here on; yesterday's are gone.
    void roll_to_today();
    void save_soon();
    void save();

    const common::Clock& clock_;
    store::PlanStore& store_;
    AlertCenter& center_;
    const std::filesystem::path settings_file_;
    const std::filesystem::path counts_file_;
    std::string day_;
    long long failures_ = 0;
    long long missed_ = 0;
    std::string told_day_; // the last day a summary went out
    std::string alarm_day_; // the day the alarm is set for
    common::ClockAlarm alarm_;
    QTimer save_timer_;
};

} // namespace alerts
