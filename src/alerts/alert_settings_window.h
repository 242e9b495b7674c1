#pragma once
// The window "提醒设置": the channels the agent is told through, each with its switch and a
// button that sends a test message and shows the channel's own answer; which kinds of alert are
// told, the merge window and the daily summary's time; and, on a page the run owns, the run's
// timing (会话保活, 登录后自动继续, 随机延迟). A saved secret is never shown again, only that one
// is saved: a field left empty keeps it. Modeless, so the run goes on underneath it; read afresh
// each time it opens.

#include "alerts/alert_settings.h"

#include <QWidget>

#include <array>
#include <filesystem>
#include <functional>

class QCheckBox;
class QComboBox;
class QLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;

namespace common { class Clock; }
namespace engine::timing_panel { class TimingPanel; }
namespace store { class SettingsFile; }

namespace alerts {

class Courier;

struct AlertSettingsDeps {
    std::filesystem::path settings_file;
    // The settings file of the run's timing; without one that group is disabled.
    const store::SettingsFile* run_settings = nullptr;
    Courier& courier;
    const common::Clock& clock;
    // After the settings were saved.
    std::function<void()> saved = {};
};

class AlertSettingsWindow final : public QWidget {
    Q_OBJECT

public:
    // Shows the window over `owner` (a window of its own, owned by it), or brings the one open
    // already to the front.
    static AlertSettingsWindow* open_over(QWidget* owner, AlertSettingsDeps deps);

    AlertSettingsWindow(QWidget* owner, AlertSettingsDeps deps);

private:
    struct ChannelPage {
        QCheckBox* enabled = nullptr;
        QLineEdit* address = nullptr;          // robots, webhook
        QPlainTextEdit* addresses = nullptr;   // Apprise
        QLineEdit* secret = nullptr;           // DingTalk, Feishu, e-mail
        QLineEdit* server = nullptr;
        QSpinBox* port = nullptr;
        QComboBox* security = nullptr;
        QLineEdit* user = nullptr;
        QLineEdit* recipient = nullptr;
        QLineEdit* certificate = nullptr;
        QPushButton* test = nullptr;
    };

    QWidget* make_channel_page(ChannelKind kind);
    // The mail server's own certificate: a file beside the system's authorities.
    QLayout* make_certificate_row(ChannelPage& fields);
    void choose_certificate();
    QWidget* make_kinds_page();
    void show_settings();
    void show_secrets(ChannelKind kind);
    // The channel as the fields hold it, saved secrets standing in for empty fields.
    ChannelSettings channel_in_fields(ChannelKind kind) const;
    void clear_channel(ChannelKind kind);
    void send_test(ChannelKind kind);
    // A message naming what is missing or wrong; empty when the fields can be saved.
    QString problem() const;
    void save();

    ChannelPage& page(ChannelKind kind) { return pages_[static_cast<std::size_t>(kind)]; }
    const ChannelPage& page(ChannelKind kind) const { return pages_[static_cast<std::size_t>(kind)]; }

    AlertSettingsDeps deps_;
    AlertSettings saved_;
    std::array<ChannelPage, kChannelCount> pages_{};
    std::array<QCheckBox*, kSwitchableKinds.size()> kinds_{};
    QSpinBox* merge_minutes_ = nullptr;
    QTimeEdit* summary_time_ = nullptr;
    engine::timing_panel::TimingPanel* timing_ = nullptr;
};

} // namespace alerts
