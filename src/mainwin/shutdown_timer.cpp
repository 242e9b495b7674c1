#include "mainwin/shutdown_timer.h"

#include "common/clock.h"
#include "mainwin/power_off.h"
#include "uikit/message_box.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QPointer>

namespace mainwin {
namespace {

// The warning of a coming power-off is due this long before it.
constexpr std::int64_t kWarningMs = 60'000;

} // namespace

ShutdownTimer::ShutdownTimer(QCheckBox& armed, QDateTimeEdit& moment, QLabel& pane, const common::Clock& clock,
                             PowerOff* power_off, QWidget* message_parent, std::function<void(const std::string&)> log)
    : armed_(armed), moment_(moment), pane_(pane), clock_(clock), power_off_(power_off),
      message_parent_(message_parent), log_(std::move(log)) {
    connect(&armed_, &QCheckBox::toggled, this, [this] {
        powered_off_for_.reset();
        counted_down_to_.reset();
    });
}

std::int64_t ShutdownTimer::moment_ms() const {
    const QDateTime moment = moment_.dateTime();
    const common::LocalTime at{moment.date().year(), moment.date().month(), moment.date().day(),
                               moment.time().hour(), moment.time().minute(), moment.time().second(), 0};
    return common::from_local(at);
}

long long ShutdownTimer::remaining_seconds() const {
    // Integer division cuts toward zero: -0.7 s counts as 0.
    return (moment_ms() - clock_.now_ms()) / 1000;
}

std::optional<std::int64_t> ShutdownTimer::next_tick_ms() const {
    if (!armed_.isChecked())
        return std::nullopt;
    const std::int64_t moment = moment_ms();
    if (powered_off_for_ == moment)
        return std::nullopt;
    const std::int64_t now = clock_.now_ms();
    if (now < moment - kWarningMs)
        return moment - kWarningMs;
    // The moment itself, or now when it has passed (a tick then decides).
    return std::max(now, moment);
}

void ShutdownTimer::tick() {
    if (!armed_.isChecked()) {
        if (pane_.text().contains(QStringLiteral("开机时间")))
            pane_.setText(QStringLiteral("已经取消定时关机"));
        return;
    }
    const std::int64_t moment = moment_ms();
    // Requested already: the system decides, and says so if it refuses.
    if (powered_off_for_ == moment)
        return;
    const long long r = remaining_seconds();
    if (r > 0) {
        counted_down_to_ = moment;
        pane_.setText(countdown_text(r));
        return;
    }
    // The moment, or a moment counted down to that passed while the program could not run.
    if (r == 0 || (r >= -kLatestSeconds && counted_down_to_ == moment)) {
        request_power_off(moment);
        return;
    }
    // Disarmed before the message shows, and the message waits for nobody: the ticks that follow
    // find nothing to do.
    armed_.setChecked(false);
    uikit::post_message(message_parent_, QStringLiteral("请设置正确的关机时间"));
}

void ShutdownTimer::request_power_off(std::int64_t moment) {
    powered_off_for_ = moment;
    if (!power_off_)
        return;
    power_off_->power_off(
        [self = QPointer<ShutdownTimer>(this)](const QString& reason) {
            if (!self)
                return;
            const QString text = QStringLiteral("定时关机失败，系统拒绝关机：") + reason;
            self->log_(text.toStdString());
            self->armed_.setChecked(false);
            uikit::post_message(self->message_parent_, text);
        },
        log_);
}

QString countdown_text(long long seconds) {
    const long long h = seconds / 3600;
    const long long m = (seconds - 3600 * h) / 60;
    const long long s = seconds - 3600 * h - 60 * m;
    return QStringLiteral("距离开机时间还有 %1时%2分%3秒").arg(h).arg(m).arg(s);
}

} // namespace mainwin
