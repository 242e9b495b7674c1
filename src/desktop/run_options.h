#pragma once
// The menu items of the unattended day, shared by the plan list's menu and the tray menu:
// "开机自动启动", "启动后自动开始刷新" and "刷新时阻止系统休眠" (checkable, showing the settings),
// "刷新统计" and "提醒设置".

#include "desktop/autostart.h"

#include <QList>
#include <QObject>

class QAction;
class QWidget;

namespace store {
class SettingsFile;
struct Switch;
} // namespace store

namespace desktop {

class RunOptions final : public QObject {
public:
    // Without a settings file both switches are disabled. `message_parent` carries the message
    // shown when the autostart entry cannot be changed.
    RunOptions(const store::SettingsFile* settings, AutostartEntry entry, QWidget* message_parent);

    QAction* autostart_action() const { return autostart_; }
    QAction* autorun_action() const { return autorun_; }
    // Its effect on a run under way is the owner's to connect, as is the statistics'.
    QAction* keep_awake_action() const { return keep_awake_; }
    QAction* statistics_action() const { return statistics_; }
    // Disabled until the owner connects it to the window it opens.
    QAction* alert_settings_action() const { return alert_settings_; }
    QList<QAction*> actions() const { return {autostart_, autorun_, keep_awake_, statistics_, alert_settings_}; }

    // Sets the check marks from the settings file, which another program may have changed;
    // called before a menu that holds them is shown.
    void show_settings();
    bool autorun_on() const;
    // As the settings say, by default on; off without a settings file.
    bool keep_awake_on() const;

private:
    void switch_autostart(bool on);
    void switch_setting(const store::Switch& setting, bool on);

    const store::SettingsFile* settings_;
    const AutostartEntry entry_;
    QWidget* message_parent_;
    QAction* autostart_;
    QAction* autorun_;
    QAction* keep_awake_;
    QAction* statistics_;
    QAction* alert_settings_;
};

} // namespace desktop
