#pragma once
// The main window with a run and a lock of its own, built and connected as the program builds and
// connects them, around a refresher that stands in for the site: for tests that drive the
// window's controls without a network.

#include "common/log.h"
#include "engine/refresh_run.h"
#include "mainwin/lock_window.h"
#include "mainwin/main_window.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace testsupport {

struct WindowRig {
    struct Parts {
        const common::Clock& clock;
        store::PlanStore& store;
        std::filesystem::path database_file;
        engine::Refresher& refresher;
        std::function<void(QWidget* parent)> open_site_login = {};
        std::function<void(QWidget* parent, const std::string& edited_plan_name)> open_plan_editor = {};
        mainwin::PowerOff* power_off = nullptr;
        const store::SettingsFile* settings = nullptr;
        // The password the lock window opens with, read at each lock.
        std::function<std::string()> unlock_password = {};
    };

    explicit WindowRig(Parts parts);
    ~WindowRig();
    WindowRig(const WindowRig&) = delete;
    WindowRig& operator=(const WindowRig&) = delete;

    common::Log log;
    std::unique_ptr<mainwin::MainWindow> window;
    std::unique_ptr<engine::RefreshRun> run;
    std::unique_ptr<mainwin::LockController> lock;
};

} // namespace testsupport
