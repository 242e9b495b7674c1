#pragma once
// The refresh run: between 开始操作 and 停止 it fires every plan at its time nodes. It sleeps
// until the next minute in which a plan has a node (or until plans change), then fires the plans
// that are due one after the other: the earliest node first, and among plans due at one minute
// the order of the plan store, which is the order of the plan list. A node whose minute passed
// while the run was busy or could not run fires once, late, with a line saying so; one more than
// 30 minutes late is only logged as missed. Everything is driven by the event loop: a modal
// window, a message box or a slow site never holds the run, and nothing re-enters it.
//
// Which nodes are due, and which of them are late or missed, is worked out by due_nodes()
// (due_nodes.h); every line the run writes is in run_texts.h. Here are the run's states, its
// timers and its firings.
//
// The run's state is one value, changed in enter() alone, along the transitions of its table
// (refresh_run.cpp); enter() refuses any other change, in every build, and checks what each state
// holds (a firing exists exactly in Firing and Stopping, …). A fault found so is logged and the
// run stops (Idle, with everything it held let go), so that 开始操作 starts it afresh.
//
// What the run has done (the nodes that fired, whether it is active and up to which minute it
// has checked) is kept in a file of its own (run_record.h) when it has one: no node fires twice
// after the program was killed, crashed or quit and started again, and a run the program went
// down under without being quit catches up, at its next start, the nodes that came due meanwhile
// under the 30-minute rule.

#include "common/clock_alarm.h"
#include "engine/counters.h"
#include "engine/due_nodes.h"
#include "engine/fired_nodes.h"
#include "engine/plan_firing.h"
#include "engine/run_record.h"
#include "engine/run_timing.h"
#include "engine/send_ledger.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace common {
class Clock;
class Log;
} // namespace common
namespace store { class PlanStore; }

namespace engine {

class Refresher;
class RunView;

class RefreshRun final : public QObject {
    Q_OBJECT
public:
    enum class State {
        Idle,             // no run
        ReadingAgentId,   // the agent ID the requests carry is read from the back office
        Waiting,          // asleep until the next node, a change of plans or another try at the ID
        Firing,           // a plan's listings are being sent
        Stopping,         // 停止 came during a firing: the plan is finished first
        CheckingSession,  // no request for a while: the sign-in is checked before the next node
        WaitingForSignIn, // the site signed the agent out: stopped, and goes on after a new sign-in
        CheckingSignIn,   // stopped so, and checking now and then whether the site knows the agent again
    };

    // What became of nodes that came due; each is told with the log line that says so.
    enum class NodeFate {
        Fired,      // the plan fired for them (on time or late); its listings were sent, if it had any
        Missed,     // more than 30 minutes late: not sent
        Unreadable, // the plan could not be read: passed over
        Deferred,   // waiting for the agent ID; they fire, or are missed, later
        Unsent,     // the site signed the agent out before the plan could fire for them
    };

    struct Deps {
        const common::Clock& clock;
        store::PlanStore& store;
        Refresher& refresher;
        RunView& view;
        common::Log& log;
        // The agent's settings, read whenever the run needs them; the defaults without.
        std::function<RunTiming()> timing = {};
        // The file that keeps what the run has done across a restart; none when empty.
        std::filesystem::path record_file = {};
        // Seeds the run's every random choice (the random delay). The program draws it from
        // std::random_device; a test gives its own, so that one seed replays one run.
        std::uint32_t random_seed = 0;
    };

    explicit RefreshRun(Deps deps);
    ~RefreshRun() override;
    RefreshRun(const RefreshRun&) = delete;
    RefreshRun& operator=(const RefreshRun&) = delete;

    // Starts a run and returns at once; nothing happens while one is under way. Nodes of the
    // current minute fire, earlier ones do not, unless the program went down under an active run
    // without being quit: the first start then goes on from where that run had checked. Without
    // an agent ID it is read first.
    void start();
    // Ends the run: at once while it waits, after the plan being sent otherwise. A run stopped by
    // the site's sign-out does not go on any more either.
    void stop();
    // The agent signed in again (我已登录 read an agent ID, or a check found the session valid): a
    // run the site's sign-out stopped goes on, its nodes that passed meanwhile caught up as usual.
    void signed_in();
    State state() const { return state_; }
    // From start() until the run has ended, or stopped for a sign-in.
    bool running() const {
        return state_ != State::Idle && state_ != State::WaitingForSignIn && state_ != State::CheckingSignIn;
    }
    // Stopped by the site's sign-out, to go on after a new sign-in.
    bool waiting_for_sign_in() const { return state_ == State::WaitingForSignIn || state_ == State::CheckingSignIn; }
    // A request to the site is under way or a plan is being sent.
    bool busy() const {
        return state_ == State::Firing || state_ == State::Stopping || state_ == State::ReadingAgentId ||
               state_ == State::CheckingSession || state_ == State::CheckingSignIn;
    }

    // While running, "任务执行中 " and the time in pane 1; the visible window calls it every second.
    void show_status();
    // The moment the run will next wake up by itself, if any.
    std::optional<std::int64_t> next_wake_ms() const { return alarm_.moment(); }

Q_SIGNALS:
    // `nodes` are their minutes, ms since the epoch, ascending.
    void nodes_handled(const std::string& nick, const std::vector<std::int64_t>& nodes, engine::RefreshRun::NodeFate fate);
    // What one listing finally got at the firing for `node` (its latest due node).
    void listing_refreshed(const std::string& nick, const std::string& listing, std::int64_t node,
                           const engine::RefreshOutcome& outcome);
    // The firing of `nick` for `node` is over.
    void firing_finished(const std::string& nick, std::int64_t node);
    // The site signed the agent out and the run stopped; `listings_left` of `nick` did not go out
    // (no plan when it was a read of the agent ID or a check of the session).
    void stopped_signed_out(const std::string& nick, int listings_left);
    // A run the site's sign-out stopped went on by itself.
    void resumed();

private:
    // Tests ask through it for a change the table does not have, as a fault would.
    friend struct TransitionProbe;

    // False when the change was refused, or left the run in a state that does not hold: the run
    // then stopped (Idle).
    bool enter(State to);
    void arrive(State to);
    std::optional<std::string> broken_invariant() const;
    void halt(const std::string& fault);
    void check_soon();
    void clock_jumped();
    void check_due();
    DueNodes due_now(std::int64_t now);
    bool fire(const common::Plan& plan, const DuePlan& due, std::int64_t now);
    void pass_over(const std::string& nick, const std::vector<std::int64_t>& nodes, NodeFate fate,
                   const std::string& line, std::int64_t now);
    void tell(const std::string& nick, const std::vector<std::int64_t>& nodes, NodeFate fate, const std::string& line);
    bool may_read_agent_id(const std::string& nick, const std::vector<std::int64_t>& nodes) const;
    void defer(const std::string& nick, const std::vector<std::int64_t>& nodes);
    void defer_what_is_due();
    void agent_id_read(AgentIdRead read);
    void session_checked(AgentIdRead read);
    void keep_alive_due();
    void arm_keep_alive();
    void resume();
    RunTiming timing() const;
    std::int64_t random_delay_ms(std::int64_t node, std::int64_t now);
    void log_unsent(const std::string& reason);
    void firing_ended(PlanFiring::Result result);
    void signed_out(const std::string& nick, int listings_left);

    const common::Clock& clock_;
    store::PlanStore& store_;
    RunView& view_;
    common::Log& log_;
    const std::function<RunTiming()> timing_;
    RunRecordFile record_;
    // The first minute an active run had not checked when the program went down without being
    // quit: the first start goes on from there.
    std::optional<std::int64_t> catch_up_from_;
    // Every request of the run goes through the ledger.
    SendLedger ledger_;
    FiredNodes fired_;
    DailyCounters counters_;
    common::ClockAlarm alarm_;
    // No request to the site for the keep-alive interval (steady clock): the sign-in is checked.
    common::ClockAlarm keep_alive_;
    // Plans changed, or a firing ended: checked once the event loop comes round, as one check
    // for many changes.
    QTimer check_soon_;

    State state_ = State::Idle;
    // The first minute not yet checked for the whole of it (ms since the epoch); a check covers
    // it up to the current minute, which stays open until it is over, and it moves on only once
    // every node up to now has fired, been missed or been passed over.
    std::int64_t first_unchecked_minute_ = 0;
    // When (on the steady clock) reading the agent ID last found no answer: it is read again a
    // minute later, or at once for a node that came due since.
    std::optional<std::int64_t> failed_read_;
    // Nodes told as waiting for the agent ID (plan name, minute), told once each.
    std::set<std::pair<std::string, std::int64_t>> deferred_;
    std::unique_ptr<PlanFiring> firing_;
    // The latest node the firing under way is for.
    std::int64_t firing_node_ = 0;
    std::mt19937 random_;
};

// The state's name, as the log and the tests tell it.
const char* state_name(RefreshRun::State state);

} // namespace engine
