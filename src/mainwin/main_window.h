#pragma once
// The main window "栖橙": the plan list, the operation log, the buttons that start and stop the
// run, and the controls of the scheduled shutdown and the lock window. It is a view: it shows
// what the run and the log tell it and asks for what its buttons stand for; the program's
// composition (app::Program) connects it to the run and the lock.

#include "common/clock_alarm.h"
#include "engine/run_view.h"
#include "mainwin/hot_key.h"
#include "mainwin/main_window_deps.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;
class QTimer;

namespace engine { class RefreshRun; }

namespace mainwin {

class DesktopParts;
class LockController;
class OperationLog;
class ShutdownTimer;
class PlanList;
class StatusPanes;

class MainWindow final : public QWidget, public engine::RunView {
    Q_OBJECT
public:
    // Builds the controls and opens the plan database; when that fails the user is told
    // "数据库连接失败" and database_open() is false, and the window must not be used.
    explicit MainWindow(MainWindowDeps deps);
    ~MainWindow() override;

    bool database_open() const { return database_open_; }

    // The plan the plan editor loads; empty for a new plan.
    const std::string& edited_plan_name() const { return edited_plan_name_; }
    void reload_plan_list();

    // Status pane text by index (0..3); pane 3 belongs to the scheduled shutdown.
    QString pane_text(int pane) const;
    void show_pane_text(int pane, const QString& text);
    // The whole log, CR LF line ends.
    std::string log_text() const;

    QDateTimeEdit* shutdown_time_box() const { return shutdown_time_; }
    QCheckBox* shutdown_check_box() const { return shutdown_check_; }
    QPushButton* lock_button() const { return lock_button_; }
    QLabel* hot_key_label() const { return hot_key_label_; }
    // `时钟1`: ticks every second while the window is shown; while it is hidden the window wakes
    // only at the moments the scheduled power-off needs.
    QTimer* clock_timer() const { return clock_timer_; }
    // 0 when the hide hot key could not be registered.
    int hot_key_id() const { return hot_key_id_; }
    ShutdownTimer& shutdown_timer() { return *shutdown_; }
    DesktopParts& desktop_parts() { return *desktop_; }

    // engine::RunView
    void show_run_state(const std::string& text) override;
    void show_today_total(long long total) override;
    void show_plan_today(const std::string& nick, long long count) override;
    void show_running(bool running) override;
    void tell_signed_out() override;
    void tell_refused(const std::string& line) override;

    // Appends one complete line (time stamp, two blanks, message, CR LF) to the log box.
    void append_log_line(const std::string& line);
    // While the lock window stands in for this one, the tray offers only 显示/隐藏.
    void show_locked(bool locked) { locked_ = locked; }

Q_SIGNALS:
    // Every tick of the window's clock: each second while it is shown, and at the moments the
    // scheduled power-off needs while it is hidden.
    void clock_ticked();
    // 开始操作, 停止 (also from the tray, and when the window closes), 锁定界面, and the hot key
    // or a click on the tray icon.
    void start_requested();
    void stop_requested();
    void lock_requested();
    void visibility_toggle_requested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void build_controls();
    void first_activation();
    void press_start_later();
    void tick_clock();
    void wake_for_power_off();
    void accept_close(QCloseEvent* event);
    void open_plan_editor(std::string plan_name);
    void reload_plans();
    void on_hot_key(int id);

    MainWindowDeps deps_;
    HotKey hot_key_;
    int hot_key_id_ = 0;
    std::unique_ptr<ShutdownTimer> shutdown_;
    std::unique_ptr<DesktopParts> desktop_;
    PlanList* plans_ = nullptr;
    OperationLog* log_ = nullptr;
    StatusPanes* panes_ = nullptr;
    QPushButton* start_button_ = nullptr;
    QPushButton* lock_button_ = nullptr;
    QDateTimeEdit* shutdown_time_ = nullptr;
    QCheckBox* shutdown_check_ = nullptr;
    QLabel* hot_key_label_ = nullptr;
    QTimer* clock_timer_ = nullptr;
    // Rings the clock's ticks the power-off needs while the window is hidden.
    common::ClockAlarm hidden_clock_;

    std::string edited_plan_name_;
    bool database_open_ = false;
    bool activated_ = false;
    // As the run last told: from its start until it has ended.
    bool running_ = false;
    bool locked_ = false;
    // The user said Yes to closing while a plan was being sent: close once the run has ended.
    bool close_after_run_ = false;
};

// Connects the window to what it shows and asks for: its start and stop buttons and its clock to
// the run, its lock button, the hot key and the tray to the lock. The program's composition calls
// it once, with the parts it built.
void connect_window(MainWindow& window, engine::RefreshRun& run, LockController& lock);

} // namespace mainwin
