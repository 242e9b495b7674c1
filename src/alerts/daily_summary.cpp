/*
 * Counts the day's failed refreshes and missed nodes, keeps them in a JSON counts file, and once a
 * day sends a summary to the alert centre when a ClockAlarm rings. The constructor reloads the
 * counts, then reschedule reads the settings file to set or cancel the alarm. ring sends only on
 * the day the alarm was set for and then reschedules. Every count goes through roll_to_today
 * first, which resets and saves on a new day. Increments arm a single-shot timer, and save writes
 * all four fields and stops it.
 */
#include "alerts/daily_summary.h"

#include "alerts/alert_center.h"
#include "alerts/alert_settings.h"
#include "alerts/alert_texts.h"
#include "common/clock.h"
#include "common/json_file.h"
#include "common/text.h"
#include "store/plan_store.h"

#include <QJsonObject>

namespace alerts {

namespace {

std::string today(const common::Clock& clock) { return common::date_text(clock.local_now()); }

} // namespace

DailySummary::DailySummary(const common::Clock& clock, store::PlanStore& store, AlertCenter& center,
                           std::filesystem::path settings_file, std::filesystem::path counts_file)
    : clock_(clock), store_(store), center_(center), settings_file_(std::move(settings_file)),
      counts_file_(std::move(counts_file)), alarm_(clock, [this] { ring(); }) {
    // Counts that cannot be read start again from nothing.
    const QJsonObject saved = common::read_json_file(counts_file_).root;
    day_ = saved.value(QStringLiteral("day")).toString().toStdString();
    // Negative values read as 0; a missing field reads as 0 too.
    failures_ = std::max<qint64>(0, saved.value(QStringLiteral("failures")).toInteger());
    missed_ = std::max<qint64>(0, saved.value(QStringLiteral("missed")).toInteger());
    told_day_ = saved.value(QStringLiteral("told")).toString().toStdString();
    save_timer_.setSingleShot(true);
    connect(&save_timer_, &QTimer::timeout, this, [this] { save(); });
    reschedule();
}

DailySummary::~DailySummary() {
    // A pending save is written at once; without one nothing changed since the last save.
    if (save_timer_.isActive())
        save();
}

void DailySummary::roll_to_today() {
    const std::string now = today(clock_);
    if (day_ == now)
        return;
    day_ = now;
    failures_ = missed_ = 0;
    save();
}

void DailySummary::count_failure() {
    roll_to_today();
    ++failures_;
    save_soon();
}

void DailySummary::count_missed(int nodes) {
    roll_to_today();
    missed_ += std::max(0, nodes);
    save_soon();
}

// Counts from an earlier day read as 0 without rolling them, so these const getters never write.
long long DailySummary::failures_today() const { return day_ == today(clock_) ? failures_ : 0; }
long long DailySummary::missed_today() const { return day_ == today(clock_) ? missed_ : 0; }

void DailySummary::reschedule() {
    const std::optional<AlertSettings> settings = read_alert_settings(settings_file_);
    if (!settings || !settings->told(AlertKind::daily_summary)) {
        // Off: nothing wakes the program for it.
        alarm_.cancel();
        return;
    }
    const common::LocalTime now = clock_.local_now();
    common::LocalTime at{now.year, now.month, now.day, settings->summary_hour, settings->summary_minute, 0, 0};
    // Today's went out already, or its moment passed before the program ran: tomorrow's.
    if (common::from_local(at) <= clock_.now_ms() || told_day_ == common::date_text(now)) {
        // The day can pass the month's end (31 becomes 32); the time goes through from_local and
        // to_local before its date is taken.
        ++at.day;
        at = common::to_local(common::from_local(at));
    }
    alarm_day_ = common::date_text(at);
    alarm_.ring_at(common::from_local(at));
}

void DailySummary::ring() {
    const std::string day = today(clock_);
    // A machine that slept through the moment and woke the next day does not send yesterday's
    // summary with today's figures.
    if (day == alarm_day_ && day != told_day_) {
        roll_to_today();
        std::vector<PlanSuccesses> plans;
        store_.list_plan_counts_on(day, [&plans](const std::string& nick, const std::string& count) {
            plans.push_back({nick, common::text_to_int(count)});
        });
        center_.tell(daily_summary(store_.read_today_total(day), plans, failures_, missed_));
        told_day_ = day;
        // Saved at once so a restart after the summary does not send it again the same day.
        save();
    }
    reschedule();
}

void DailySummary::save_soon() {
    if (!save_timer_.isActive())
        save_timer_.start(kSaveDelayMs);
}

void DailySummary::save() {
    save_timer_.stop();
    const QJsonObject root{{QStringLiteral("day"), QString::fromStdString(day_)},
                           {QStringLiteral("failures"), failures_},
                           {QStringLiteral("missed"), missed_},
                           {QStringLiteral("told"), QString::fromStdString(told_day_)}};
    common::save_json_file(counts_file_, root, QJsonDocument::Compact);
}

} // namespace alerts
