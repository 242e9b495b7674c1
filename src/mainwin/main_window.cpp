#include "mainwin/main_window.h"

#include "common/clock.h"
#include "common/log.h"
#include "desktop/notifications.h"
#include "desktop/tray_icon.h"
#include "engine/refresh_run.h"
#include "mainwin/lock_window.h"
#include "mainwin/desktop_parts.h"
#include "mainwin/operation_log.h"
#include "mainwin/plan_list.h"
#include "mainwin/shutdown_timer.h"
#include "mainwin/status_panes.h"
#include "store/plan_store.h"
#include "uikit/message_box.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

namespace mainwin {
namespace {

constexpr int kClientWidth = 862;
constexpr int kClientHeight = 475;
constexpr int kStatusBarHeight = 20;

QPushButton* make_button(QWidget* parent, const char* name, const char* caption, QRect place) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QString::fromUtf8(name));
    button->setGeometry(place);
    return button;
}

} // namespace

MainWindow::MainWindow(MainWindowDeps deps)
    : deps_(std::move(deps)), hidden_clock_(deps_.clock, [this] { tick_clock(); }) {
    setWindowTitle(QStringLiteral("栖橙"));
    // The client area, sized so that a usual window frame makes it about 870 x 513 outside.
    setFixedSize(kClientWidth, kClientHeight);
    hot_key_id_ = hot_key_.register_alt_a();
    connect(&hot_key_, &HotKey::pressed, this, &MainWindow::on_hot_key);
    build_controls();

    connect(&deps_.log, &common::Log::line_appended, this, &MainWindow::append_log_line);

    database_open_ = deps_.store.open(deps_.database_file);
    if (!database_open_)
        uikit::show_message(this, QStringLiteral("数据库连接失败"));
}

MainWindow::~MainWindow() = default;

void MainWindow::build_controls() {
    auto* frame = new QGroupBox(QStringLiteral("方案列表  勾选ID右键可删除方案"), this);
    frame->setObjectName(QStringLiteral("分组框1"));
    frame->setGeometry(0, 3, 458, 397);

    plans_ = new PlanList(frame, deps_.store);
    plans_->view()->setGeometry(1, 21, 455, 373);
    plans_->on_double_click([this] {
        const int row = plans_->selected_row();
        if (row != -1)
            open_plan_editor(plans_->name_at(row));
    });

    hot_key_label_ = new QLabel(frame);
    hot_key_label_->setObjectName(QStringLiteral("标签1"));
    hot_key_label_->setGeometry(312, 213, 96, 32);
    hot_key_label_->hide();

    log_ = new OperationLog(this);
    log_->setGeometry(459, 11, 403, 386);

    auto* login = make_button(this, "按钮登录网站", "登录网站", {5, 400, 80, 32});
    connect(login, &QPushButton::clicked, this, [this] {
        if (deps_.open_site_login)
            deps_.open_site_login(this);
    });
    auto* settings = make_button(this, "按钮刷新设置", "方案设置", {101, 400, 80, 32});
    connect(settings, &QPushButton::clicked, this, [this] { open_plan_editor({}); });
    start_button_ = make_button(this, "按钮开始操作", "开始操作", {212, 400, 80, 32});
    connect(start_button_, &QPushButton::clicked, this, &MainWindow::start_requested);
    auto* stop = make_button(this, "按钮停止", "停止", {317, 400, 80, 32});
    connect(stop, &QPushButton::clicked, this, &MainWindow::stop_requested);

    shutdown_time_ = new QDateTimeEdit(this);
    shutdown_time_->setObjectName(QStringLiteral("日期框1"));
    shutdown_time_->setGeometry(464, 401, 168, 24);
    shutdown_time_->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    shutdown_time_->setDisplayFormat(QStringLiteral("yyyy/MM/dd HH:mm:ss ddd"));
    shutdown_time_->setCalendarPopup(true);
    shutdown_time_->setDateTime(QDateTime::fromMSecsSinceEpoch(deps_.clock.now_ms()));

    shutdown_check_ = new QCheckBox(QStringLiteral("定时关机"), this);
    shutdown_check_->setObjectName(QStringLiteral("选择框1"));
    shutdown_check_->setGeometry(632, 400, 104, 24);

    lock_button_ = make_button(this, "按钮锁定界面", "锁定界面", {775, 400, 77, 24});
    connect(lock_button_, &QPushButton::clicked, this, &MainWindow::lock_requested);

    // Docked along the bottom like any status bar: at its design place (0, 425) it would
    // cover the lower edge of the four big buttons above it.
    panes_ = new StatusPanes(this);
    panes_->setGeometry(0, kClientHeight - kStatusBarHeight, kClientWidth, kStatusBarHeight);

    clock_timer_ = new QTimer(this);
    clock_timer_->setObjectName(QStringLiteral("时钟1"));
    clock_timer_->setInterval(1000);
    connect(clock_timer_, &QTimer::timeout, this, &MainWindow::tick_clock);
    shutdown_ = std::make_unique<ShutdownTimer>(*shutdown_check_, *shutdown_time_, panes_->pane(3), deps_.clock,
                                                 deps_.power_off, this,
                                                 [this](const std::string& line) { deps_.log.append(line); });
    // Ticking the box or setting another moment while hidden (a test, the tray) counts too.
    connect(shutdown_check_, &QCheckBox::toggled, this, &MainWindow::wake_for_power_off);
    connect(shutdown_time_, &QDateTimeEdit::dateTimeChanged, this, &MainWindow::wake_for_power_off);

    desktop_ = std::make_unique<DesktopParts>(
        *this, *plans_->menu(), deps_.settings, deps_.store, deps_.clock,
        desktop::TrayHooks{.toggle_window = [this] { Q_EMIT visibility_toggle_requested(); },
                           .locked = [this] { return locked_; },
                           .start_run = [this] { press_start_later(); },
                           .stop_run = [this] { Q_EMIT stop_requested(); },
                           .quit = [this] { close(); }});
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The countdown and the run's time show every second while anybody can see them.
    hidden_clock_.cancel();
    clock_timer_->start();
    tick_clock();
    // The first showing stands for the first activation: a window shown where nothing gives
    // it the focus (no window manager, the offscreen platform) is never activated.
    if (!activated_ && database_open_) {
        activated_ = true;
        // Queued, so the window is on screen while the list is read.
        QMetaObject::invokeMethod(this, &MainWindow::first_activation, Qt::QueuedConnection);
    }
}

void MainWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hidden (Alt+A, the tray, the lock window), nobody sees a second go by.
    clock_timer_->stop();
    wake_for_power_off();
}

void MainWindow::tick_clock() {
    shutdown_->tick();
    Q_EMIT clock_ticked();
    wake_for_power_off();
}

void MainWindow::wake_for_power_off() {
    if (clock_timer_->isActive())
        return;
    if (const std::optional<std::int64_t> next = shutdown_->next_tick_ms())
        hidden_clock_.ring_at(*next);
    else
        hidden_clock_.cancel();
}

void MainWindow::first_activation() {
    reload_plans();
    show_today_total(deps_.store.read_today_total(common::date_text(deps_.clock.local_now())));
    if (desktop_->options().autorun_on())
        press_start_later();
}

// As a press of 开始操作, once the caller has returned to the event loop.
void MainWindow::press_start_later() {
    QMetaObject::invokeMethod(start_button_, &QPushButton::click, Qt::QueuedConnection);
}

void MainWindow::reload_plan_list() { reload_plans(); }

void MainWindow::reload_plans() { plans_->reload(); }

void MainWindow::on_hot_key(int id) {
    if (id == hot_key_id_)
        Q_EMIT visibility_toggle_requested();
}

void MainWindow::open_plan_editor(std::string plan_name) {
    edited_plan_name_ = std::move(plan_name);
    if (!deps_.open_plan_editor)
        return;
    deps_.open_plan_editor(this, edited_plan_name_);
    reload_plans();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Asked already: the window goes once the plan being sent is finished.
    if (close_after_run_ && running_) {
        event->ignore();
        return;
    }
    if (!close_after_run_ && !uikit::ask_yes_no(this, QStringLiteral("确认要关闭软件吗？"))) {
        event->ignore();
        return;
    }
    close_after_run_ = false;
    // Stops a waiting run at once (the run tells this window before the signal returns).
    Q_EMIT stop_requested();
    if (running_) {
        // A plan is being sent: it is finished, as a stop finishes it, and then the window goes.
        close_after_run_ = true;
        event->ignore();
        return;
    }
    accept_close(event);
}

void MainWindow::accept_close(QCloseEvent* event) {
    event->accept();
    // Closing a hidden window (from the tray) closes no last visible window, so Qt would go on.
    if (isHidden())
        QCoreApplication::quit();
}

QString MainWindow::pane_text(int pane) const { return panes_->text(pane); }

void MainWindow::show_pane_text(int pane, const QString& text) { panes_->set_text(pane, text); }

std::string MainWindow::log_text() const { return log_->text(); }

void MainWindow::show_run_state(const std::string& text) { panes_->set_text(1, QString::fromStdString(text)); }

void MainWindow::show_today_total(long long total) {
    panes_->set_text(2, QStringLiteral("今日发布:") + QString::number(total));
    desktop_->show_today_total(total);
}

void MainWindow::show_plan_today(const std::string& nick, long long count) { plans_->show_today(nick, count); }

void MainWindow::append_log_line(const std::string& line) { log_->append_text(line); }

void MainWindow::show_running(bool running) {
    running_ = running;
    start_button_->setEnabled(!running);
    desktop_->show_run_state(running);
    if (!running && close_after_run_)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void MainWindow::tell_signed_out() {
    // Beside the box, which nobody may see for hours.
    desktop::notify(QStringLiteral("账号未登录，刷新已停止"), desktop::Urgency::Critical);
    uikit::post_message(this, QStringLiteral("您未登录账号"));
}

void MainWindow::tell_refused(const std::string& line) {
    desktop::notify(QString::fromStdString(line), desktop::Urgency::Critical);
}

void connect_window(MainWindow& window, engine::RefreshRun& run, LockController& lock) {
    QObject::connect(&window, &MainWindow::start_requested, &run, &engine::RefreshRun::start);
    QObject::connect(&window, &MainWindow::stop_requested, &run, &engine::RefreshRun::stop);
    QObject::connect(&window, &MainWindow::clock_ticked, &run, &engine::RefreshRun::show_status);
    QObject::connect(&window, &MainWindow::lock_requested, &lock, &LockController::lock);
    QObject::connect(&window, &MainWindow::visibility_toggle_requested, &lock, &LockController::toggle_visibility);
    QObject::connect(&lock, &LockController::lock_changed, &window, &MainWindow::show_locked);
}

} // namespace mainwin
