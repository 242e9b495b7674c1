#pragma once
// What the run shows in the main window.

#include <string>

namespace engine {

class RunView {
public:
    virtual ~RunView() = default;
    // Status pane 1.
    virtual void show_run_state(const std::string& text) = 0;
    // Status pane 2 ("今日发布:" + total).
    virtual void show_today_total(long long total) = 0;
    // Column 3 of the first row whose column 1 equals `nick`; nothing when there is none.
    virtual void show_plan_today(const std::string& nick, long long count) = 0;
    // A run began (true) or ended (false): the start button, the tray, keeping the machine awake.
    virtual void show_running(bool running) = 0;
    // The site signed the agent out and the run stopped: the agent is told once. Returns at
    // once; nothing here waits for the agent.
    virtual void tell_signed_out() = 0;
    // The ledger below the run refused to send something: a fault of the program, told once a
    // day with the line the log got.
    virtual void tell_refused(const std::string& line) = 0;
};

} // namespace engine
