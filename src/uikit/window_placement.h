#pragma once
// Windows of their own that belong to another (the statistics, the alert settings): shown in front
// of their owner, over its middle the first time, where the agent just looked, rather than
// wherever the window manager puts a new window (the screen's corner, under some).

class QWidget;

namespace uikit {

// Shows `window`, raised and activated; the first time it is shown, centred over `owner` (the
// window it belongs to) when there is one.
void show_over_owner(QWidget& window, const QWidget* owner);

} // namespace uikit
