#pragma once
// The scheduled shutdown: while "定时关机" is ticked, counts down to the moment in the date box
// and powers the computer off when the moment is reached. A moment that passed while the
// program could not run (a stalled or suspended machine) is still kept up to a minute late; a
// refusal of the system is shown and logged.

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QWidget;

namespace common { class Clock; }

namespace mainwin {

class PowerOff;

class ShutdownTimer final : public QObject {
public:
    // Without a power-off (null) the countdown runs but nothing is switched off. `log` writes a
    // line into the operation log.
    ShutdownTimer(QCheckBox& armed, QDateTimeEdit& moment, QLabel& pane, const common::Clock& clock,
                  PowerOff* power_off, QWidget* message_parent, std::function<void(const std::string&)> log);

    // One tick of the window's clock.
    void tick();
    // Whole seconds from now to the moment in the date box, cut toward zero.
    long long remaining_seconds() const;
    // When nothing ticks every second: the next moment a tick is needed (a minute before the
    // power-off, for its warning, then the power-off itself); none while disarmed.
    std::optional<std::int64_t> next_tick_ms() const;

    // How late a moment may still be kept, in seconds.
    static constexpr long long kLatestSeconds = 60;

private:
    // The moment in the date box, in milliseconds since the epoch.
    std::int64_t moment_ms() const;
    void request_power_off(std::int64_t moment);

    QCheckBox& armed_;
    QDateTimeEdit& moment_;
    QLabel& pane_;
    const common::Clock& clock_;
    PowerOff* power_off_;
    QWidget* message_parent_;
    std::function<void(const std::string&)> log_;
    // The moment a countdown was shown for: only a moment counted down to is kept late, never
    // one that was already past when the box was ticked.
    std::optional<std::int64_t> counted_down_to_;
    // The moment the power-off was requested for. Cut toward zero, the remaining time is 0 for
    // two seconds around the moment, so up to two ticks find it; the power-off is requested
    // once, until the box is ticked again or another moment is set.
    std::optional<std::int64_t> powered_off_for_;
};

// "距离开机时间还有 1时2分3秒" for 3723 seconds; the hours are not folded into days.
QString countdown_text(long long seconds);

} // namespace mainwin
