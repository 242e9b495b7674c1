#include "uikit/window_placement.h"

#include <QWidget>

namespace uikit {

void show_over_owner(QWidget& window, const QWidget* owner) {
    // Its size is known once it is shown the first time (Qt lays it out then).
    const bool first = !window.testAttribute(Qt::WA_WState_ExplicitShowHide);
    window.show();
    if (first && owner)
        window.move(owner->frameGeometry().center() - QPoint(window.width() / 2, window.height() / 2));
    window.raise();
    window.activateWindow();
}

} // namespace uikit
