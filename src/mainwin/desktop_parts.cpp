/*
 * Adds the desktop extras the main window needs around its own widgets: the run-option actions
 * appended to the plan menu, a tray icon showing the same actions where one can be created, a
 * statistics window made on first use and a sleep inhibitor. Both menus refresh the actions from
 * the settings just before they open. The inhibitor is held only while a run is going and the
 * keep-awake switch is on. show_run_state changes the first condition and the keep-awake action
 * changes the second, and both re-check the rule. The alert-settings item stays disabled until
 * set_alert_settings_opener supplies a callback.
 */
#include "mainwin/desktop_parts.h"

#include "desktop/tray_icon.h"
#include "stats/statistics_window.h"

#include <QAction>
#include <QMenu>

namespace mainwin {

DesktopParts::DesktopParts(QWidget& window, QMenu& plan_menu, const store::SettingsFile* settings,
                           store::PlanStore& store, const common::Clock& clock, desktop::TrayHooks hooks)
    : window_(window), store_(store), clock_(clock),
      options_(settings, desktop::AutostartEntry::for_this_program(), &window) {
    // The separator keeps the appended actions apart from the menu's existing items.
    plan_menu.addSeparator();
    plan_menu.addActions(options_.actions());
    connect(&plan_menu, &QMenu::aboutToShow, &options_, &desktop::RunOptions::show_settings);
    connect(options_.statistics_action(), &QAction::triggered, this, &DesktopParts::open_statistics);
    connect(options_.keep_awake_action(), &QAction::triggered, this, &DesktopParts::keep_awake_as_set);
    connect(options_.alert_settings_action(), &QAction::triggered, this, [this] {
        if (open_alert_settings_)
            open_alert_settings_(&window_);
    });
    // Null where no tray can be created, so every later use of tray_ checks it first.
    tray_ = desktop::TrayIcon::create_if_available(std::move(hooks), options_.actions());
    if (tray_)
        connect(&tray_->menu(), &QMenu::aboutToShow, &options_, &desktop::RunOptions::show_settings);
}

DesktopParts::~DesktopParts() = default;

void DesktopParts::set_alert_settings_opener(std::function<void(QWidget* owner)> open) {
    open_alert_settings_ = std::move(open);
    // An empty function disables the item again, so the lambda in the constructor never calls an
    // empty opener.
    options_.alert_settings_action()->setEnabled(open_alert_settings_ != nullptr);
}

void DesktopParts::show_run_state(bool running) {
    running_ = running;
    if (tray_)
        tray_->show_run_state(running);
    // Re-checked here so that the end of a run releases the inhibitor even though the switch did
    // not change.
    keep_awake_as_set();
}

void DesktopParts::keep_awake_as_set() {
    if (running_ && options_.keep_awake_on())
        inhibitor_.hold();
    else
        inhibitor_.release();
}

void DesktopParts::show_today_total(long long total) {
    if (tray_)
        tray_->show_today_total(total);
}

void DesktopParts::open_statistics() {
    // statistics_ is a QPointer, which turns null if the window is destroyed, so a new one is then
    // made over the main window on the next request.
    if (!statistics_)
        statistics_ = new stats::StatisticsWindow(&window_, store_, clock_);
    statistics_->open();
}

} // namespace mainwin
