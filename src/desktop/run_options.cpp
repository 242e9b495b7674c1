/*
 * Builds the run menu's actions and keeps three check marks matched to the settings file's run
 * section. A click writes the setting, then show_settings reads the file back, so the mark shows
 * what the file holds after the write. For autostart, the desktop entry is then made to match that
 * re-read state.
 */
#include "desktop/run_options.h"

#include "store/settings.h"
#include "store/settings_keys.h"
#include "uikit/message_box.h"

#include <QAction>

namespace desktop {

RunOptions::RunOptions(const store::SettingsFile* settings, AutostartEntry entry, QWidget* message_parent)
    : settings_(settings), entry_(std::move(entry)), message_parent_(message_parent),
      autostart_(new QAction(QStringLiteral("开机自动启动"), this)),
      autorun_(new QAction(QStringLiteral("启动后自动开始刷新"), this)),
      keep_awake_(new QAction(QStringLiteral("刷新时阻止系统休眠"), this)),
      statistics_(new QAction(QStringLiteral("刷新统计"), this)),
      alert_settings_(new QAction(QStringLiteral("提醒设置"), this)) {
    // This action stays disabled here; the owner enables it once it connects the window.
    alert_settings_->setEnabled(false);
    for (QAction* option : {autostart_, autorun_, keep_awake_}) {
        option->setCheckable(true);
        // Without a settings file nothing can be stored, so the switches are unusable.
        option->setEnabled(settings_ != nullptr);
    }
    connect(autostart_, &QAction::triggered, this, &RunOptions::switch_autostart);
    connect(autorun_, &QAction::triggered, this, [this](bool on) { switch_setting(store::keys::kAutorun, on); });
    connect(keep_awake_, &QAction::triggered, this, [this](bool on) { switch_setting(store::keys::kKeepAwake, on); });
    // setChecked does not emit triggered, so setting marks here or in show_settings never writes
    // back to the file.
    show_settings();
}

void RunOptions::show_settings() {
    autostart_->setChecked(settings_ && settings_->read(store::keys::kRunSection, store::keys::kAutostart));
    autorun_->setChecked(autorun_on());
    keep_awake_->setChecked(keep_awake_on());
}

bool RunOptions::autorun_on() const {
    return settings_ && settings_->read(store::keys::kRunSection, store::keys::kAutorun);
}

bool RunOptions::keep_awake_on() const {
    return settings_ && settings_->read(store::keys::kRunSection, store::keys::kKeepAwake);
}

void RunOptions::switch_autostart(bool on) {
    if (!settings_)
        return;
    settings_->write(store::keys::kRunSection, store::keys::kAutostart, on);
    // The entry follows what the file holds now: when the setting could not be written, the
    // entry stays as it was and the check mark goes back.
    show_settings();
    // A failed apply leaves the written setting in place; only the message tells the user.
    if (!entry_.apply(autostart_->isChecked()))
        uikit::show_message(message_parent_, QStringLiteral("无法更改开机自动启动项：") +
                                                 QString::fromStdString(entry_.file().string()));
}

void RunOptions::switch_setting(const store::Switch& setting, bool on) {
    if (!settings_)
        return;
    // The check mark follows what the file holds now, also when it could not be written.
    settings_->write(store::keys::kRunSection, setting, on);
    show_settings();
}

} // namespace desktop
