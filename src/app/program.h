#pragma once
// The program's parts wired together, in this one place: the network (with the cookie jar),
// request runner, site session and refresher, the embedded browser (a process of its own while
// its window is open), plan store, the log, the alerts, the main window, the run and the lock,
// and what connects them. main() builds one around the real clock and power-off; tests and
// benchmarks build one around their own.

#include "alerts/alert_service.h"
#include "common/log.h"
#include "desktop/shutdown_warning.h"
#include "engine/refresh_run.h"
#include "http/curl_request_runner.h"
#include "http/network.h"
#include "mainwin/lock_window.h"
#include "mainwin/main_window.h"
#include "site/hosts.h"
#include "site/listing_refresh.h"
#include "site/session.h"
#include "sitelogin/program/browser_process.h"
#include "store/plan_store.h"
#include "store/settings.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace common { class Clock; }
namespace mainwin { class PowerOff; }

namespace app {

class Program final {
public:
    // What a test or a benchmark puts in place of the real thing.
    struct Seams {
        const common::Clock& clock;
        // What the scheduled shutdown calls; null switches nothing off.
        mainwin::PowerOff* power_off = nullptr;
        // Answers the run's requests in place of the site; null: the site, through the network.
        engine::Refresher* refresher = nullptr;
        // The refresh request's time limit in seconds; empty keeps the runner's 60 s.
        std::optional<int> refresh_time_limit = {};
    };

    // `data` is the data folder. The QApplication must exist and outlive the program.
    Program(const std::filesystem::path& data, Seams seams);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // False when the plan database could not be opened (the user has been told).
    bool ready() const { return window_->database_open(); }
    mainwin::MainWindow& window() { return *window_; }
    engine::RefreshRun& run() { return *run_; }
    mainwin::LockController& lock() { return *lock_; }
    common::Log& log() { return log_; }
    store::PlanStore& store() { return store_; }
    alerts::AlertService& alerts() { return alerts_; }
    site::SiteSession& session() { return session_; }
    // The site login window's browser process.
    sitelogin::program::BrowserProcess& browser() { return browser_; }

private:
    void connect_parts();
    void open_plan_editor(QWidget* parent, const std::string& name);
    void open_alert_settings(QWidget* owner);
    void warn_before_power_off();

    const common::Clock& clock_;
    const store::SettingsFile settings_;
    http::Network network_;
    http::CurlRequestRunner runner_;
    const site::SiteHosts hosts_;
    site::SiteSession session_;
    sitelogin::program::BrowserProcess browser_;
    store::PlanStore store_;
    site::ListingRefresher refresher_;
    common::Log log_;
    alerts::AlertService alerts_;
    // The window first, so that the run and the lock, which show themselves in it, go before it.
    std::unique_ptr<mainwin::MainWindow> window_;
    std::unique_ptr<engine::RefreshRun> run_;
    std::unique_ptr<mainwin::LockController> lock_;
    desktop::ShutdownWarning shutdown_warning_;
};

} // namespace app
