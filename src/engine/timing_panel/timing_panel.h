#pragma once
// The run's timing as the agent edits it: 会话保活 (minutes), 登录后自动继续 and 随机延迟
// (seconds), read from and written to the settings file. A page for a window of settings, which
// decides when to show what is saved and when to save what is shown.

#include <QWidget>

class QCheckBox;
class QSpinBox;

namespace store { class SettingsFile; }

namespace engine::timing_panel {

class TimingPanel final : public QWidget {
public:
    // Without a settings file it shows the defaults and cannot be used.
    explicit TimingPanel(const store::SettingsFile* settings, QWidget* parent = nullptr);

    void show_saved();
    // False when the settings file could not be written; true without one, as nothing was to be.
    bool save() const;

private:
    const store::SettingsFile* settings_;
    QSpinBox* keep_alive_;
    QCheckBox* resume_;
    QSpinBox* random_delay_;
};

} // namespace engine::timing_panel
