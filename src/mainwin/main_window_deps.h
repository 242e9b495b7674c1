#pragma once
// What the main window is built from. The program's composition fills it; tests fill it with a
// set clock and a database on a temporary folder.

#include <filesystem>
#include <functional>
#include <string>

class QWidget;

namespace common {
class Clock;
class Log;
} // namespace common
namespace store { class PlanStore; class SettingsFile; }
namespace mainwin { class PowerOff; }

namespace mainwin {

struct MainWindowDeps {
    const common::Clock& clock;
    // Opened by the window from `database_file` when it is created.
    store::PlanStore& store;
    std::filesystem::path database_file;
    // The program's log, which the window's log box shows and the scheduled power-off writes to.
    common::Log& log;
    // "登录网站": opens the site login window over `parent`, which takes no input while it is open.
    std::function<void(QWidget* parent)> open_site_login = {};
    // Shows the plan editor modally over `parent` for `edited_plan_name` (empty for a new
    // plan); the window reloads its plan list when it returns.
    std::function<void(QWidget* parent, const std::string& edited_plan_name)> open_plan_editor = {};
    // What the scheduled shutdown calls at the chosen second; without one nothing is switched off.
    PowerOff* power_off = nullptr;
    // Holds the switches of section "运行"; without it they are disabled.
    const store::SettingsFile* settings = nullptr;
};

} // namespace mainwin
