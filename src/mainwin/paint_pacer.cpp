#include "mainwin/paint_pacer.h"

namespace mainwin {

PaintPacer::PaintPacer(QWidget* target) : target_(target) {
    clock_.start();
    pause_.setSingleShot(true);
    QObject::connect(&pause_, &QTimer::timeout, target, [this] {
        // Enabling again repaints what the held changes touched.
        if (target_ && !target_->updatesEnabled())
            target_->setUpdatesEnabled(true);
        painted_at_ = clock_.elapsed();
    });
}

void PaintPacer::changing() {
    if (pause_.isActive()) {
        hold();
        return;
    }
    const qint64 now = clock_.elapsed();
    if (painted_at_ >= 0 && now - painted_at_ < kIntervalMs) {
        hold();
        pause_.start(static_cast<int>(kIntervalMs - (now - painted_at_)));
        return;
    }
    painted_at_ = now;
}

void PaintPacer::hold() {
    if (target_ && target_->updatesEnabled())
        target_->setUpdatesEnabled(false);
}

} // namespace mainwin
