/*
 * Builds the program's parts and joins them. The members are made in their declared order, each
 * from those before it. The main window, the refresh run and the lock are made on the heap in the
 * constructor's body, because each needs parts made before it. connect_parts then ties their
 * signals together and sends the browser's and alerts' lines into the one log. The window's clock
 * ticks drive the warning a minute before a scheduled shutdown.
 */
#include "app/program.h"

#include "alerts/alert_settings_window.h"
#include "alerts/alert_texts.h"
#include "app/alert_wiring.h"
#include "mainwin/desktop_parts.h"
#include "desktop/notifications.h"
#include "editor/plan_editor.h"
#include "engine/run_timing.h"
#include "mainwin/shutdown_timer.h"
#include "store/settings_keys.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>

#include <random>

namespace app {

// Members are built in the header's declaration order, not this list's. runner_ takes network_,
// and browser_ takes runner_, hosts_, session_, settings_ and network_, so moving a declaration
// can hand a part one that is not yet built.
Program::Program(const std::filesystem::path& data, Seams seams)
    : clock_(seams.clock), settings_(data / "pz.ini"), network_(data / "cookies.txt"), runner_(network_),
      hosts_(site::load_site_hosts(settings_)),
      browser_({runner_, hosts_, session_, settings_, network_, data / "browser"}),
      refresher_(runner_, hosts_, session_, seams.refresh_time_limit), log_(seams.clock),
      alerts_(data, seams.clock, network_, store_) {
    window_ = std::make_unique<mainwin::MainWindow>(mainwin::MainWindowDeps{
        .clock = seams.clock,
        .store = store_,
        .database_file = data / "data.db",
        .log = log_,
        .open_site_login = [this](QWidget* parent) { browser_.open_site_login(parent); },
        .open_plan_editor = [this](QWidget* parent, const std::string& name) { open_plan_editor(parent, name); },
        .power_off = seams.power_off,
        .settings = &settings_,
    });
    // A refresher seam replaces the site-facing refresher. Run timing is read through a lambda, so
    // each read sees the settings file as it is then. The random seed is drawn once, here.
    run_ = std::make_unique<engine::RefreshRun>(
        engine::RefreshRun::Deps{seams.clock, store_, seams.refresher ? *seams.refresher : refresher_, *window_, log_,
                                 [this] { return engine::read_run_timing(settings_); }, data / "run_record.txt",
                                 std::random_device{}()});
    // The password is read from settings each time the lock asks, so a changed password applies
    // without a restart.
    lock_ = std::make_unique<mainwin::LockController>(
        *window_, [this] { return settings_.read(store::keys::kSiteSection, store::keys::kPassword); });
    // Only now do all three exist, which connect_parts joins.
    connect_parts();
}

Program::~Program() = default;

void Program::connect_parts() {
    mainwin::connect_window(*window_, *run_, *lock_);
    // Every clock tick of the window asks whether the one-minute warning is due.
    QObject::connect(window_.get(), &mainwin::MainWindow::clock_ticked, window_.get(), [this] { warn_before_power_off(); });
    QObject::connect(&session_, &site::SiteSession::signed_in, run_.get(), &engine::RefreshRun::signed_in);
    // The browser's and the alerts' lines go into the same log as the run's.
    browser_.log = [this](const std::string& line) { log_.append(line); };
    alerts_.center().set_log([this](const std::string& line) { log_.append(line); });
    connect_alerts(*run_, alerts_);
    window_->desktop_parts().set_alert_settings_opener([this](QWidget* owner) { open_alert_settings(owner); });
}

void Program::open_alert_settings(QWidget* owner) {
    alerts::AlertSettingsWindow::open_over(
        owner, {alerts_.settings_file(), &settings_, alerts_.courier(), clock_, [this] { alerts_.settings_saved(); }});
}

void Program::warn_before_power_off() {
    mainwin::MainWindow& w = window();
    const qint64 moment = w.shutdown_time_box()->dateTime().toMSecsSinceEpoch();
    // due() receives the tick box's state, the chosen moment in milliseconds since the epoch, and
    // the timer's remaining seconds. When it answers yes, the warning goes both to the desktop and
    // to the alerts, the latter with the moment in local time.
    if (shutdown_warning_.due(w.shutdown_check_box()->isChecked(), moment, w.shutdown_timer().remaining_seconds())) {
        desktop::notify(QStringLiteral("将在 1 分钟后关机"));
        alerts_.center().tell(alerts::power_off_soon(common::to_local(moment)));
    }
}

void Program::open_plan_editor(QWidget* parent, const std::string& name) {
    editor::open_plan_editor(parent, store_, settings_, name, [this, parent](bool sale) {
        // Over the plan editor, which is the modal window at that moment.
        QWidget* over = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : parent;
        return browser_.pick_listings(over, sale ? hosts_.sale_listing_page() : hosts_.rent_listing_page());
    });
}

} // namespace app
