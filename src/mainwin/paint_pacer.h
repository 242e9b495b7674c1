#pragma once
// Paints a widget at most a few times a second while changes come close behind each other. A
// run against a fast site counts hundreds of successes a second, and painting the log, the
// status bar and the plan list after each one would cost more than the requests; the changes
// themselves are made at once, only their painting waits.

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace mainwin {

class PaintPacer final {
public:
    static constexpr int kIntervalMs = 250;

    // `target` is the widget whose painting is held (a scroll area's viewport, a bar).
    // `catch_up` runs at the end of a pause, just before the held changes are painted: a widget
    // that holds back its changes themselves makes them then.
    explicit PaintPacer(QWidget* target, std::function<void()> catch_up = {});

    // Call before each change: a change long enough after the last one painted shows at once
    // (and needs no timer, so a pane that changes once a second wakes nobody); one close behind
    // it is painted at the end of the pause that began with it. True when it shows at once.
    bool changing();

private:
    void hold();

    QPointer<QWidget> target_;
    std::function<void()> catch_up_;
    QTimer pause_;
    QElapsedTimer clock_;
    qint64 painted_at_ = -1; // on clock_, when a change was last let through; -1 before any
};

} // namespace mainwin
