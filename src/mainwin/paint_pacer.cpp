/*
 * Disables the target's updates when a change comes within kIntervalMs of the last one let
 * through; a single-shot timer then runs the catch-up and enables updates again.
 */
#include "mainwin/paint_pacer.h"

namespace mainwin {

PaintPacer::PaintPacer(QWidget* target, std::function<void()> catch_up)
    : target_(target), catch_up_(std::move(catch_up)) {
    clock_.start();
    pause_.setSingleShot(true);
    QObject::connect(&pause_, &QTimer::timeout, target, [this] {
        if (catch_up_)
            catch_up_();
        // Enabling again repaints what the held changes touched.
        if (target_ && !target_->updatesEnabled())
            target_->setUpdatesEnabled(true);
        painted_at_ = clock_.elapsed();
    });
}

bool PaintPacer::changing() {
    // Changes during a pause join it without restarting the timer, so the pause still ends on
    // time.
    if (pause_.isActive()) {
        hold();
        return false;
    }
    const qint64 now = clock_.elapsed();
    if (painted_at_ >= 0 && now - painted_at_ < kIntervalMs) {
        hold();
        // Example: last shown at 1000 ms, change at 1100 ms, so the pause lasts 150 ms.
        pause_.start(static_cast<int>(kIntervalMs - (now - painted_at_)));
        return false;
    }
    painted_at_ = now;
    return true;
}

void PaintPacer::hold() {
    if (target_ && target_->updatesEnabled())
        target_->setUpdatesEnabled(false);
}

} // namespace mainwin
