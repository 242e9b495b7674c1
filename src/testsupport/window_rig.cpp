/*
 * Builds the log from the clock, then the window, then the run and lock that are both given the
 * window, and connects the three.
 */
#include "testsupport/window_rig.h"

namespace testsupport {

WindowRig::WindowRig(Parts parts) : log(parts.clock) {
    window = std::make_unique<mainwin::MainWindow>(mainwin::MainWindowDeps{
        .clock = parts.clock,
        .store = parts.store,
        .database_file = parts.database_file,
        .log = log,
        .open_site_login = std::move(parts.open_site_login),
        .open_plan_editor = std::move(parts.open_plan_editor),
        .power_off = parts.power_off,
        .settings = parts.settings,
    });
    run = std::make_unique<engine::RefreshRun>(engine::RefreshRun::Deps{parts.clock, parts.store, parts.refresher, *window, log});
    lock = std::make_unique<mainwin::LockController>(*window, std::move(parts.unlock_password));
    mainwin::connect_window(*window, *run, *lock);
}

// Members go in reverse order, so lock and run go before the window they were given.
WindowRig::~WindowRig() = default;

} // namespace testsupport
