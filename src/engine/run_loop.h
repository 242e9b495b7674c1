#pragma once
// The run: between 开始操作 and 停止 it fires every plan of the plan list at its time nodes.
// It sleeps until the next minute in which a plan of the list has a node (or until plans
// change), then fires the plans that are due, one after the other in list order. A node whose
// minute passed while the run was busy or could not run fires once, late, with a line saying
// so; one more than 30 minutes late is only logged as missed. Everything is driven by the
// event loop: a modal window, a message box or a slow site never holds the run, and nothing
// re-enters it.

#include "common/clock.h"
#include "common/wall_alarm.h"
#include "engine/counters.h"
#include "engine/fired_nodes.h"
#include "engine/plan_firing.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace store { class PlanStore; }

namespace engine {

class Refresher;
class RunView;

// Nodes more than this late are not sent any more.
inline constexpr std::int64_t kLatestCatchUpMs = 30 * 60'000;

class RunLoop final : public QObject {
public:
    RunLoop(const common::Clock& clock, store::PlanStore& store, Refresher& refresher, RunView& view);
    ~RunLoop() override;
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Starts a run and returns at once; nothing happens while one is under way. Nodes of the
    // current minute fire, earlier ones do not. Without an agent ID it is read first.
    void start();
    // Ends the run: at once while it waits, after the plan being sent otherwise.
    void stop();
    // From start() until the run has ended.
    bool running() const { return state_ != State::Idle; }
    // Sending a plan's listings, or reading the agent ID first.
    bool busy() const { return state_ == State::Firing || state_ == State::ReadingAgentId; }
    // A stop was asked for and the plan being sent is finished first.
    bool stopping() const { return stop_asked_; }

    // A plan was saved or deleted, or the plan list read again: what is due is looked at anew.
    void plans_changed();
    // While running, "任务执行中 " and the time in pane 1; the visible window calls it every second.
    void show_status();
    // The moment the run will next wake up by itself, if any.
    std::optional<std::int64_t> next_wake_ms() const { return alarm_.moment(); }

    // Appends "HH:MM:SS  message\r\n" to the log.
    void append_log(const std::string& message);

    FiredNodes& fired_nodes() { return fired_; }
    DailyCounters& counters() { return counters_; }

private:
    enum class State { Idle, ReadingAgentId, Waiting, Firing };

    // A plan of the list with nodes due, in the order of the list.
    struct Due {
        std::string nick;
        std::vector<std::int64_t> nodes; // the nodes' minutes, ms since the epoch, ascending
    };

    void look();
    void fire_next();
    void fire(const common::Plan& plan, const std::vector<std::int64_t>& nodes, std::int64_t now);
    void firing_ended(PlanFiring::End end);
    void read_agent_id_then(std::function<void()> go_on);
    void sleep_until_next_node();
    void signed_out();
    void end_run();

    const common::Clock& clock_;
    store::PlanStore& store_;
    Refresher& refresher_;
    RunView& view_;
    FiredNodes fired_;
    DailyCounters counters_;
    common::WallAlarm alarm_;
    // Plans changed: looked at once the event loop runs, as one look for many changes.
    QTimer look_soon_;

    State state_ = State::Idle;
    bool stop_asked_ = false;
    // The first minute not yet looked at for the whole of it (ms since the epoch); a look covers
    // it up to the current minute, which stays open until it is over.
    std::int64_t open_from_ = 0;
    std::deque<Due> queue_;
    // Plans changed while a firing was under way.
    bool look_again_ = false;
    std::unique_ptr<PlanFiring> firing_;
};

} // namespace engine
