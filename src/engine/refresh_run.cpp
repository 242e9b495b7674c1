#include "engine/refresh_run.h"

#include "common/log.h"
#include "common/text.h"
#include "engine/refresher.h"
#include "engine/run_texts.h"
#include "engine/run_view.h"
#include "engine/selection.h"
#include "store/plan_store.h"

#include <algorithm>

namespace engine {
namespace {

using State = RefreshRun::State;

// Every way the run's state may change, and what changes it. enter() takes no other.
struct Transition {
    State from, to;
    const char* when;
};
constexpr Transition kTransitions[] = {
    {State::Idle, State::ReadingAgentId, "开始操作 while the agent ID is not known"},
    {State::Idle, State::Waiting, "开始操作"},
    {State::ReadingAgentId, State::Waiting, "the ID was read, or no answer came: nothing is sent without it"},
    {State::ReadingAgentId, State::WaitingForSignIn, "the site signed the agent out"},
    {State::ReadingAgentId, State::Idle, "the site signed the agent out and the run is not to go on; or 停止"},
    {State::Waiting, State::ReadingAgentId, "a plan is due and the agent ID is not known"},
    {State::Waiting, State::Firing, "a plan is due"},
    {State::Waiting, State::CheckingSession, "no request to the site for the keep-alive interval"},
    {State::Waiting, State::Idle, "停止"},
    {State::Firing, State::Waiting, "the firing's result"},
    {State::Firing, State::Stopping, "停止"},
    {State::Firing, State::WaitingForSignIn, "the site signed the agent out"},
    {State::Firing, State::Idle, "the site signed the agent out and the run is not to go on"},
    {State::Stopping, State::Idle, "the firing's result"},
    {State::CheckingSession, State::Waiting, "the site still knows the agent, or said nothing"},
    {State::CheckingSession, State::WaitingForSignIn, "the site signed the agent out"},
    {State::CheckingSession, State::Idle, "the site signed the agent out and the run is not to go on; or 停止"},
    {State::WaitingForSignIn, State::CheckingSignIn, "the keep-alive interval passed"},
    {State::WaitingForSignIn, State::Waiting, "signed in again (我已登录, a sign-in check), or 开始操作"},
    {State::WaitingForSignIn, State::ReadingAgentId, "开始操作 while the agent ID is not known"},
    {State::WaitingForSignIn, State::Idle, "停止"},
    {State::CheckingSignIn, State::WaitingForSignIn, "still signed out, or no answer"},
    {State::CheckingSignIn, State::Waiting, "the site knows the agent again, or 开始操作"},
    {State::CheckingSignIn, State::ReadingAgentId, "开始操作 while the agent ID is not known"},
    {State::CheckingSignIn, State::Idle, "停止"},
};

constexpr bool allowed(State from, State to) {
    return std::ranges::any_of(kTransitions, [&](const Transition& t) { return t.from == from && t.to == to; });
}

// Reading the agent ID found no answer: not read again before this unless a new node comes due.
constexpr std::int64_t kAgentIdReadAgainMs = kMinuteMs;

} // namespace

const char* state_name(RefreshRun::State state) {
    using State = RefreshRun::State;
    switch (state) {
    case State::Idle: return "Idle";
    case State::ReadingAgentId: return "ReadingAgentId";
    case State::Waiting: return "Waiting";
    case State::Firing: return "Firing";
    case State::Stopping: return "Stopping";
    case State::CheckingSession: return "CheckingSession";
    case State::WaitingForSignIn: return "WaitingForSignIn";
    case State::CheckingSignIn: return "CheckingSignIn";
    }
    return "?";
}


RefreshRun::RefreshRun(Deps deps)
    : clock_(deps.clock), store_(deps.store), view_(deps.view), log_(deps.log), timing_(std::move(deps.timing)),
      record_(std::move(deps.record_file), deps.clock.local_now(), [this](const std::string& line) { log_.append(line); }),
      ledger_(deps.clock, deps.refresher,
              [this](const std::string& line) {
                  log_.append(line);
                  view_.tell_refused(line);
              }),
      counters_(deps.clock, deps.store, deps.view), alarm_(deps.clock, [this] { check_due(); }),
      keep_alive_(deps.clock, [this] { keep_alive_due(); }, common::ClockAlarm::Timeline::Steady),
      random_(deps.random_seed) {
    check_soon_.setSingleShot(true);
    connect(&check_soon_, &QTimer::timeout, this, &RefreshRun::check_due);
    connect(&store_, &store::PlanStore::plans_changed, this, [this] {
        if (state_ == State::Waiting)
            check_soon();
    });
    connect(&clock_, &common::Clock::jumped, this, &RefreshRun::clock_jumped);

    // What fired before the program started counts, for the run and the ledger alike.
    const RunRecord& before = record_.at_start();
    const common::LocalTime today = clock_.local_now();
    for (const FiredNode& node : before.fired) {
        fired_.remember(node.nick, node.at.local_time(), today);
        ledger_.remember(node.nick, node.at.local_time());
    }
    if (before.active)
        catch_up_from_ = common::from_local(before.unchecked_from.local_time());
}

RefreshRun::~RefreshRun() {
    firing_.reset();
    if (state_ == State::ReadingAgentId || state_ == State::CheckingSession || state_ == State::CheckingSignIn)
        ledger_.cancel();
    // The program is quit the ordinary way: the nodes that pass while it is closed stay passed.
    record_.program_quit();
}

bool RefreshRun::enter(State to) {
    if (!allowed(state_, to)) {
        halt(run_texts::change_refused(state_name(state_), state_name(to)));
        return false;
    }
    state_ = to;
    arrive(to);
    if (const std::optional<std::string> broken = broken_invariant()) {
        halt(run_texts::state_broken(state_name(state_), *broken));
        return false;
    }
    return true;
}

// What holds in each state, checked after every change.
std::optional<std::string> RefreshRun::broken_invariant() const {
    const bool firing = state_ == State::Firing || state_ == State::Stopping;
    if ((firing_ != nullptr) != firing)
        return firing ? run_texts::kNoFiring : run_texts::kFiringLeft;
    if (ledger_.firing_open() != firing)
        return firing ? run_texts::kFiringNotOpen : run_texts::kFiringStillOpen;
    const bool reading = state_ == State::ReadingAgentId || state_ == State::CheckingSession || state_ == State::CheckingSignIn;
    if (ledger_.reading_agent_id() != reading)
        return reading ? run_texts::kNotReading : run_texts::kStillReading;
    if (alarm_.moment() && state_ != State::Waiting)
        return run_texts::kAlarmLeft;
    return std::nullopt;
}

// A fault of the run itself: one line, and everything it holds is let go as a stop would, so
// that 开始操作 starts afresh. Nothing that fired is forgotten.
void RefreshRun::halt(const std::string& fault) {
    log_.append(run_texts::fault(fault));
    firing_.reset();
    ledger_.close_firing();
    ledger_.cancel();
    state_ = State::Idle;
    arrive(State::Idle);
}

void RefreshRun::arrive(State to) {
    switch (to) {
    case State::Idle:
        alarm_.cancel();
        keep_alive_.cancel();
        check_soon_.stop();
        deferred_.clear();
        record_.run_ended(clock_.local_now());
        view_.show_running(false);
        view_.show_run_state(run_texts::kStoppedState);
        return;
    case State::ReadingAgentId:
        alarm_.cancel();
        ledger_.read_agent_id([this](AgentIdRead read) { agent_id_read(read); });
        return;
    case State::Waiting:
        arm_keep_alive();
        check_soon();
        return;
    case State::Firing:
        alarm_.cancel();
        return;
    case State::Stopping:
        return;
    case State::CheckingSession:
    case State::CheckingSignIn:
        alarm_.cancel();
        ledger_.read_agent_id([this](AgentIdRead read) { session_checked(read); });
        return;
    case State::WaitingForSignIn:
        alarm_.cancel();
        check_soon_.stop();
        deferred_.clear();
        arm_keep_alive();
        return;
    }
}

void RefreshRun::start() {
    if (running())
        return;
    if (state_ == State::CheckingSignIn)
        ledger_.cancel();
    const std::int64_t now = clock_.now_ms();
    // Nodes of earlier minutes passed before the run began and are not caught up, unless the
    // program went down under an active run: its nodes go out late, or are missed, as after any
    // wait. As far back as a check ever looks.
    first_unchecked_minute_ = minute_start(now);
    if (const std::optional<std::int64_t> from = std::exchange(catch_up_from_, std::nullopt);
        from && *from < first_unchecked_minute_) {
        first_unchecked_minute_ = std::max(*from, first_unchecked_minute_ - kLongestLookBackMs);
        log_.append(run_texts::catching_up(first_unchecked_minute_, now));
    }
    failed_read_.reset();
    record_.run_started(common::to_local(first_unchecked_minute_), common::to_local(now));
    view_.show_running(true);
    enter(ledger_.knows_agent_id() ? State::Waiting : State::ReadingAgentId);
    show_status();
}

void RefreshRun::stop() {
    switch (state_) {
    case State::Idle:
    case State::Stopping:
        return;
    case State::ReadingAgentId:
    case State::CheckingSession:
    case State::CheckingSignIn:
        ledger_.cancel();
        enter(State::Idle);
        return;
    case State::Waiting:
    case State::WaitingForSignIn:
        enter(State::Idle);
        return;
    case State::Firing:
        // The plan under way sends every one of its listings first.
        enter(State::Stopping);
        return;
    }
}

void RefreshRun::signed_in() {
    if (state_ == State::CheckingSignIn)
        ledger_.cancel();
    if (waiting_for_sign_in())
        resume();
}

// A run the site's sign-out stopped goes on where it left off: the nodes that passed meanwhile
// fire late, or are missed, as after any wait.
void RefreshRun::resume() {
    log_.append(run_texts::kResumed);
    view_.show_running(true);
    if (!enter(ledger_.knows_agent_id() ? State::Waiting : State::ReadingAgentId))
        return;
    show_status();
    Q_EMIT resumed();
}

RunTiming RefreshRun::timing() const { return timing_ ? timing_() : RunTiming{}; }

// Asleep and no request to the site for a while: the sign-in is checked now, before the next
// node needs it. Several requests an hour keep the site's session from running out as well.
void RefreshRun::arm_keep_alive() {
    const int minutes = timing().keep_alive_minutes;
    if (minutes > 0)
        keep_alive_.ring_in(minutes * kMinuteMs);
    else
        keep_alive_.cancel();
}

void RefreshRun::keep_alive_due() {
    if (state_ == State::Waiting)
        enter(State::CheckingSession);
    else if (state_ == State::WaitingForSignIn)
        enter(State::CheckingSignIn);
}

void RefreshRun::session_checked(AgentIdRead read) {
    if (state_ == State::CheckingSignIn) {
        if (read == AgentIdRead::Found)
            resume();
        else
            enter(State::WaitingForSignIn);
        return;
    }
    switch (read) {
    case AgentIdRead::Found:
        enter(State::Waiting);
        return;
    case AgentIdRead::NoAnswer:
        log_.append(run_texts::kSessionNoAnswer);
        enter(State::Waiting);
        return;
    case AgentIdRead::SignedOut:
        log_.append(run_texts::kSessionSignedOut);
        signed_out({}, 0);
        return;
    }
}

void RefreshRun::show_status() {
    if (running())
        view_.show_run_state(run_texts::running_state(clock_.local_now()));
}

void RefreshRun::check_soon() { check_soon_.start(0); }

// The clock was set back or forward (by hand, by a time server, by a suspend). Set back, the
// minutes from its new time on come due again once the run is free, also when it is busy now;
// either way the alarm set for the next node is no guide any more.
void RefreshRun::clock_jumped() {
    if (!running())
        return;
    first_unchecked_minute_ = std::min(first_unchecked_minute_, minute_start(clock_.now_ms()));
    if (state_ == State::Waiting)
        check_soon();
}

// Finds the plans with nodes from the first unchecked minute up to the current one that have not
// fired, and fires the earliest; otherwise sleeps until the next node.
void RefreshRun::check_due() {
    if (state_ != State::Waiting)
        return;
    const std::int64_t now = clock_.now_ms();
    const DueNodes due = due_now(now);
    first_unchecked_minute_ = due.from;
    if (due.passed_over)
        log_.append(run_texts::kPassedOver);

    bool waiting_for_agent_id = false;
    for (const DuePlan& plan : in_firing_order(due.plans)) {
        const common::Plan record = store_.load_plan_by_name(plan.nick);
        if (record.empty()) {
            const std::vector<std::int64_t> nodes = plan.nodes();
            pass_over(plan.nick, nodes, NodeFate::Unreadable, run_texts::unreadable(plan.nick, nodes, now), now);
            continue;
        }
        if (plan.in_time.empty()) {
            pass_over(plan.nick, plan.missed, NodeFate::Missed, run_texts::missed(plan.nick, plan.missed, now), now);
            continue;
        }
        if (ledger_.knows_agent_id()) {
            if (fire(record, plan, now))
                return;
            continue;
        }
        // Without the agent ID only the nodes still in time wait for it.
        if (!plan.missed.empty())
            pass_over(plan.nick, plan.missed, NodeFate::Missed, run_texts::missed(plan.nick, plan.missed, now), now);
        if (may_read_agent_id(plan.nick, plan.in_time)) {
            enter(State::ReadingAgentId);
            return;
        }
        defer(plan.nick, plan.in_time);
        waiting_for_agent_id = true;
    }
    std::optional<std::int64_t> wake = due.next_node;
    if (waiting_for_agent_id) {
        // The nodes stay open and are looked at again when the ID may be read once more.
        const std::int64_t read_again = now + std::max<std::int64_t>(0, *failed_read_ + kAgentIdReadAgainMs - clock_.steady_ms());
        wake = wake ? std::min(*wake, read_again) : read_again;
    } else {
        first_unchecked_minute_ = minute_start(now);
        deferred_.clear();
    }
    if (wake)
        alarm_.ring_at(*wake);
    else
        alarm_.cancel();
}

// What is due now from the first unchecked minute, over the plan list as the store holds it.
DueNodes RefreshRun::due_now(std::int64_t now) {
    std::vector<PlanTimes> plans;
    store_.list_plan_times([&plans](const std::string& nick, const std::string& times) { plans.push_back({nick, times}); });
    return due_nodes(plans, first_unchecked_minute_, now, fired_);
}

// Nodes that will not be sent (too late, or a plan that cannot be read): one line, and they count
// as handled.
void RefreshRun::pass_over(const std::string& nick, const std::vector<std::int64_t>& nodes, NodeFate fate,
                           const std::string& line, std::int64_t now) {
    const common::LocalTime today = common::to_local(now);
    for (const std::int64_t node : nodes)
        fired_.remember(nick, common::to_local(node), today);
    tell(nick, nodes, fate, line);
}

void RefreshRun::tell(const std::string& nick, const std::vector<std::int64_t>& nodes, NodeFate fate,
                      const std::string& line) {
    log_.append(line);
    Q_EMIT nodes_handled(nick, nodes, fate);
}

// Starts the plan's firing: its nodes are marked fired now, when it really starts. False when
// nothing is sent (an empty selection, the ledger's refusal): the caller goes on with the next.
bool RefreshRun::fire(const common::Plan& plan, const DuePlan& due, std::int64_t now) {
    std::vector<common::LocalTime> handled;
    const common::LocalTime today = common::to_local(now);
    for (const std::int64_t node : due.nodes()) {
        handled.push_back(common::to_local(node));
        fired_.remember(plan.nick, handled.back(), today);
    }
    // Kept before anything is sent: a restart from here on never sends these nodes again.
    record_.firing_started(plan.nick, handled, common::to_local(first_unchecked_minute_), today);
    if (!due.missed.empty())
        tell(plan.nick, due.missed, NodeFate::Missed, run_texts::missed(plan.nick, due.missed, now));
    tell(plan.nick, due.in_time, NodeFate::Fired, run_texts::fired(plan.nick, due.in_time, now));
    std::string selection = select_ids(plan);
    if (selection.empty()) {
        log_.append(run_texts::nothing_selected(plan.nick));
        return false;
    }
    std::vector<std::string> ids = common::listing_ids(selection);
    if (!ledger_.open_firing(plan.nick, due.in_time, ids))
        return false;
    firing_node_ = due.in_time.back();
    firing_ = std::make_unique<PlanFiring>(PlanFiring::Deps{clock_, ledger_, counters_, store_, log_}, plan,
                                           std::move(selection), std::move(ids), random_delay_ms(firing_node_, now));
    connect(firing_.get(), &PlanFiring::result, this, &RefreshRun::firing_ended);
    connect(firing_.get(), &PlanFiring::listing_done, this,
            [this, nick = plan.nick](const std::string& listing, const RefreshOutcome& outcome) {
                Q_EMIT listing_refreshed(nick, listing, firing_node_, outcome);
            });
    if (enter(State::Firing))
        firing_->start();
    return true;
}

// How long the firing for `node` waits before its first request: up to the random delay after
// the node's minute began, so that the site does not see the same second every day. Lateness
// is still counted from the node's minute.
std::int64_t RefreshRun::random_delay_ms(std::int64_t node, std::int64_t now) {
    const int seconds = timing().random_delay_seconds;
    if (seconds <= 0)
        return 0;
    const std::int64_t at = node + std::uniform_int_distribution<std::int64_t>(0, seconds * 1000LL)(random_);
    return std::max<std::int64_t>(0, at - now);
}

bool RefreshRun::may_read_agent_id(const std::string& nick, const std::vector<std::int64_t>& nodes) const {
    if (!failed_read_ || clock_.steady_ms() >= *failed_read_ + kAgentIdReadAgainMs)
        return true;
    // A node that came due since the read that found nothing is worth another try at once.
    return std::ranges::any_of(nodes, [&](std::int64_t node) { return !deferred_.contains({nick, node}); });
}

void RefreshRun::defer(const std::string& nick, const std::vector<std::int64_t>& nodes) {
    std::vector<std::int64_t> told;
    for (const std::int64_t node : nodes) {
        if (deferred_.emplace(nick, node).second)
            told.push_back(node);
    }
    if (!told.empty())
        tell(nick, told, NodeFate::Deferred, run_texts::deferred(nick, told, clock_.now_ms()));
}

void RefreshRun::agent_id_read(AgentIdRead read) {
    switch (read) {
    case AgentIdRead::Found:
        failed_read_.reset();
        log_.append(run_texts::kAgentIdRead);
        enter(State::Waiting);
        return;
    case AgentIdRead::NoAnswer:
        failed_read_ = clock_.steady_ms();
        log_.append(run_texts::kAgentIdNotRead);
        defer_what_is_due();
        enter(State::Waiting);
        return;
    case AgentIdRead::SignedOut:
        log_.append(run_texts::kAgentIdSignedOut);
        signed_out({}, 0);
        return;
    }
}

// After a read that found no agent ID: the nodes it was read for wait for the next one.
void RefreshRun::defer_what_is_due() {
    for (const DuePlan& plan : due_now(clock_.now_ms()).plans)
        if (!plan.in_time.empty() && !store_.load_plan_by_name(plan.nick).empty())
            defer(plan.nick, plan.in_time);
}

// Names every node that is due now and will not be sent, with why.
void RefreshRun::log_unsent(const std::string& reason) {
    const std::int64_t now = clock_.now_ms();
    for (const DuePlan& plan : due_now(now).plans) {
        const std::vector<std::int64_t> nodes = plan.nodes();
        tell(plan.nick, nodes, NodeFate::Unsent, run_texts::unsent(plan.nick, nodes, now, reason));
    }
}

void RefreshRun::firing_ended(PlanFiring::Result result) {
    // It told from its own timer; it goes once that has returned.
    PlanFiring* firing = firing_.release();
    firing->deleteLater();
    ledger_.close_firing();
    Q_EMIT firing_finished(firing->nick(), firing_node_);
    if (result == PlanFiring::Result::SignedOut) {
        signed_out(firing->nick(), firing->listings_left());
        return;
    }
    enter(state_ == State::Stopping ? State::Idle : State::Waiting);
}

// The site signed the agent out: every node due now that did not fire is named, the run stops and
// the agent is told once. Unless 停止 was pressed, or the agent does not want it, the run goes on
// by itself after a new sign-in.
void RefreshRun::signed_out(const std::string& nick, int listings_left) {
    log_unsent(run_texts::kSignedOutReason);
    const bool goes_on = state_ != State::Stopping && timing().resume_after_sign_in;
    if (enter(goes_on ? State::WaitingForSignIn : State::Idle) && goes_on) {
        view_.show_running(false);
        view_.show_run_state(run_texts::kStoppedState);
        log_.append(run_texts::kGoesOnAfterSignIn);
    }
    view_.tell_signed_out();
    Q_EMIT stopped_signed_out(nick, listings_left);
}

} // namespace engine
