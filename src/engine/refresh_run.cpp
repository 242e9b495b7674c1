#include "engine/refresh_run.h"

#include "common/log.h"
#include "common/text.h"
#include "engine/node_minutes.h"
#include "engine/refresher.h"
#include "engine/run_view.h"
#include "engine/selection.h"
#include "store/plan_store.h"

#include <algorithm>
#include <unordered_set>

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

const char* state_name(State state) {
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

constexpr std::int64_t kMinuteMs = 60'000;
// A check goes back no further than this, however long the machine slept or far the clock was
// set forward: as far as the fired-node memory reaches. Nodes before it are told in one line.
constexpr std::int64_t kLongestLookBackMs = 31 * 24 * 60 * kMinuteMs;
// Reading the agent ID found no answer: not read again before this unless a new node comes due.
constexpr std::int64_t kAgentIdReadAgainMs = kMinuteMs;
// Nodes named in one line at most; the rest are counted.
constexpr std::size_t kNodesNamed = 20;

// 8时5分0秒: numbers without leading zeros.
std::string run_state_time(const common::LocalTime& t) {
    return std::to_string(t.hour) + "时" + std::to_string(t.minute) + "分" + std::to_string(t.second) + "秒";
}

// The start of the local minute `ms` lies in.
std::int64_t minute_start(std::int64_t ms) {
    const common::LocalTime t = common::to_local(ms);
    return ms - (t.second * 1000LL + t.millisecond);
}

int minute_of_day(const common::LocalTime& t) { return t.hour * 60 + t.minute; }

// Midnight of the local date `t` lies on, and of the next date.
common::LocalTime date_of(const common::LocalTime& t) { return {t.year, t.month, t.day, 0, 0, 0, 0}; }
common::LocalTime next_date(const common::LocalTime& date) {
    // Noon, well clear of any change of clocks, normalised by the calendar.
    return date_of(common::to_local(common::from_local({date.year, date.month, date.day + 1, 12, 0, 0, 0})));
}
std::int64_t at_minute(const common::LocalTime& date, int minute) {
    return common::from_local({date.year, date.month, date.day, minute / 60, minute % 60, 0, 0});
}

// "08:05"; a node of another day than `now` carries its date: "3月4日23:59".
std::string node_text(std::int64_t node, std::int64_t now) {
    const common::LocalTime t = common::to_local(node);
    const common::LocalTime today = common::to_local(now);
    const std::string hh_mm = common::two_digits(t.hour) + ":" + common::two_digits(t.minute);
    if (date_of(t) == date_of(today))
        return hh_mm;
    return std::to_string(t.month) + "月" + std::to_string(t.day) + "日" + hh_mm;
}

// "08:05,08:06", the first few of many followed by how many there are.
std::string node_list(const std::vector<std::int64_t>& nodes, std::int64_t now) {
    std::string list;
    for (std::size_t i = 0; i < nodes.size() && i < kNodesNamed; ++i)
        list += (i ? "," : "") + node_text(nodes[i], now);
    if (nodes.size() > kNodesNamed)
        list += "…等 " + std::to_string(nodes.size()) + " 个";
    return list;
}

// A plan row without a name has none to show.
std::string shown_name(const std::string& nick) { return nick.empty() ? "（无名方案）" : nick; }

// The first line of a firing: why the plan fires now.
std::string due_line(const std::string& nick, const std::vector<std::int64_t>& due, std::int64_t now) {
    const std::int64_t this_minute = minute_start(now);
    if (due.back() == this_minute) {
        if (due.size() == 1)
            return nick + " 符合时间节点";
        const std::vector<std::int64_t> late(due.begin(), due.end() - 1);
        return nick + " 符合时间节点（含迟到的 " + node_list(late, now) + "）";
    }
    const std::int64_t minutes_late = (now - due.front()) / kMinuteMs;
    return nick + " 符合时间节点 " + node_list(due, now) + "（迟到 " + std::to_string(minutes_late) + " 分钟补发）";
}

std::string missed_line(const std::string& nick, const std::vector<std::int64_t>& missed, std::int64_t now) {
    return nick + " 错过时间节点 " + node_list(missed, now) + "（迟到超过 30 分钟，不再刷新）";
}

bool too_late(std::int64_t node, std::int64_t now) { return now - node > kLatestCatchUpMs; }

} // namespace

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
        halt(std::string("运行状态由 ") + state_name(state_) + " 变为 " + state_name(to) + " 不在允许之列");
        return false;
    }
    state_ = to;
    arrive(to);
    if (const std::optional<std::string> broken = broken_invariant()) {
        halt(std::string("运行状态 ") + state_name(state_) + " 下" + *broken);
        return false;
    }
    return true;
}

// What holds in each state, checked after every change.
std::optional<std::string> RefreshRun::broken_invariant() const {
    const bool firing = state_ == State::Firing || state_ == State::Stopping;
    if ((firing_ != nullptr) != firing)
        return firing ? "没有正在进行的刷新" : "仍有正在进行的刷新";
    if (ledger_.firing_open() != firing)
        return firing ? "安全检查没有登记这次刷新" : "安全检查仍登记着一次刷新";
    const bool reading = state_ == State::ReadingAgentId || state_ == State::CheckingSession || state_ == State::CheckingSignIn;
    if (ledger_.reading_agent_id() != reading)
        return reading ? "没有在读取经纪人ID" : "仍在读取经纪人ID";
    if (alarm_.moment() && state_ != State::Waiting)
        return "仍定着下一个时间节点的闹钟";
    return std::nullopt;
}

// A fault of the run itself: one line, and everything it holds is let go as a stop would, so
// that 开始操作 starts afresh. Nothing that fired is forgotten.
void RefreshRun::halt(const std::string& fault) {
    log_.append("内部错误：" + fault + "，刷新已停止，可重新开始操作");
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
        view_.show_run_state("任务已经停止");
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
        log_.append("程序上次在刷新中意外结束，" + node_text(first_unchecked_minute_, now) +
                    " 以来到期的时间节点补发（迟到超过 30 分钟的不再刷新）");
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
    log_.append("已重新登录，刷新自动继续");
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
        log_.append("会话检查：站点没有回应，稍后再查");
        enter(State::Waiting);
        return;
    case AgentIdRead::SignedOut:
        log_.append("会话检查：未登录账号");
        signed_out({}, 0);
        return;
    }
}

void RefreshRun::show_status() {
    if (running())
        view_.show_run_state("任务执行中 " + run_state_time(clock_.local_now()));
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
    const std::int64_t this_minute = minute_start(now);
    // The clock was set back: what lies ahead of it now was checked already.
    first_unchecked_minute_ = std::min(first_unchecked_minute_, this_minute);
    if (first_unchecked_minute_ < this_minute - kLongestLookBackMs) {
        first_unchecked_minute_ = this_minute - kLongestLookBackMs;
        log_.append("时钟前进超过 31 天，更早的时间节点不再补发");
    }
    const std::int64_t from = first_unchecked_minute_;
    std::optional<std::int64_t> next_node;
    std::vector<DuePlan> due = due_plans(from, this_minute, next_node);
    std::ranges::stable_sort(due, {}, [](const DuePlan& plan) { return plan.nodes.front(); });

    bool waiting_for_agent_id = false;
    for (const DuePlan& plan : due) {
        const common::Plan record = store_.load_plan_by_name(plan.nick);
        if (record.empty()) {
            pass_over(plan, NodeFate::Unreadable,
                      shown_name(plan.nick) + " 无法读取，时间节点 " + node_list(plan.nodes, now) + " 不刷新", now);
            continue;
        }
        DuePlan late{plan.nick, {}}, in_time{plan.nick, {}};
        for (const std::int64_t node : plan.nodes)
            (too_late(node, now) ? late : in_time).nodes.push_back(node);
        if (in_time.nodes.empty()) {
            pass_over(late, NodeFate::Missed, missed_line(plan.nick, late.nodes, now), now);
            continue;
        }
        if (ledger_.knows_agent_id()) {
            if (fire(record, plan.nodes, now))
                return;
            continue;
        }
        // Without the agent ID only the nodes still in time wait for it.
        if (!late.nodes.empty())
            pass_over(late, NodeFate::Missed, missed_line(plan.nick, late.nodes, now), now);
        if (may_read_agent_id(in_time)) {
            enter(State::ReadingAgentId);
            return;
        }
        defer(in_time);
        waiting_for_agent_id = true;
    }
    std::optional<std::int64_t> wake = next_node;
    if (waiting_for_agent_id) {
        // The nodes stay open and are looked at again when the ID may be read once more.
        const std::int64_t read_again = now + std::max<std::int64_t>(0, *failed_read_ + kAgentIdReadAgainMs - clock_.steady_ms());
        wake = wake ? std::min(*wake, read_again) : read_again;
    } else {
        first_unchecked_minute_ = this_minute;
        deferred_.clear();
    }
    if (wake)
        alarm_.ring_at(*wake);
    else
        alarm_.cancel();
}

// Every plan with nodes from `from` to `this_minute` that have not fired, in the store's order;
// a name on several rows is the plan of its first row. `next_node` becomes the first node after
// this minute of any plan.
std::vector<RefreshRun::DuePlan> RefreshRun::due_plans(std::int64_t from, std::int64_t this_minute,
                                                       std::optional<std::int64_t>& next_node) {
    const common::LocalTime from_local = common::to_local(from);
    const common::LocalTime now_local = common::to_local(this_minute);
    const common::LocalTime today = date_of(now_local);
    const common::LocalTime tomorrow = next_date(today);
    std::vector<DuePlan> due;
    std::unordered_set<std::string> seen;
    store_.list_plan_times([&](const std::string& nick, const std::string& times) {
        if (!seen.insert(nick).second)
            return;
        const NodeMinutes nodes(times);
        if (nodes.empty())
            return;
        DuePlan plan{nick, {}};
        for (common::LocalTime date = date_of(from_local);; date = next_date(date)) {
            const bool first = date == date_of(from_local);
            const bool last = date == today;
            const int last_minute = last ? minute_of_day(now_local) : kMinutesPerDay - 1;
            for (int m = nodes.next_from(first ? minute_of_day(from_local) : 0); m != -1 && m <= last_minute;
                 m = nodes.next_from(m + 1)) {
                const std::int64_t at = at_minute(date, m);
                if (at >= from && at <= this_minute && !fired_.has_fired(nick, common::to_local(at)))
                    plan.nodes.push_back(at);
            }
            if (last)
                break;
        }
        if (!plan.nodes.empty())
            due.push_back(std::move(plan));
        const int later_today = nodes.next_from(minute_of_day(now_local) + 1);
        const std::int64_t next = later_today != -1 ? at_minute(today, later_today) : at_minute(tomorrow, nodes.next_from(0));
        next_node = next_node ? std::min(*next_node, next) : next;
    });
    return due;
}

// Nodes that will not be sent (too late, or a plan that cannot be read): one line, and they count
// as handled.
void RefreshRun::pass_over(const DuePlan& due, NodeFate fate, const std::string& line, std::int64_t now) {
    const common::LocalTime today = common::to_local(now);
    for (const std::int64_t node : due.nodes)
        fired_.remember(due.nick, common::to_local(node), today);
    tell(due.nick, due.nodes, fate, line);
}

void RefreshRun::tell(const std::string& nick, const std::vector<std::int64_t>& nodes, NodeFate fate,
                      const std::string& line) {
    log_.append(line);
    Q_EMIT nodes_handled(nick, nodes, fate);
}

// Starts the plan's firing: its nodes are marked fired now, when it really starts. False when
// nothing is sent (an empty selection, the ledger's refusal): the caller goes on with the next.
bool RefreshRun::fire(const common::Plan& plan, const std::vector<std::int64_t>& nodes, std::int64_t now) {
    std::vector<std::int64_t> due, missed;
    std::vector<common::LocalTime> handled;
    const common::LocalTime today = common::to_local(now);
    for (const std::int64_t node : nodes) {
        handled.push_back(common::to_local(node));
        fired_.remember(plan.nick, handled.back(), today);
        (too_late(node, now) ? missed : due).push_back(node);
    }
    // Kept before anything is sent: a restart from here on never sends these nodes again.
    record_.firing_started(plan.nick, handled, common::to_local(first_unchecked_minute_), today);
    if (!missed.empty())
        tell(plan.nick, missed, NodeFate::Missed, missed_line(plan.nick, missed, now));
    tell(plan.nick, due, NodeFate::Fired, due_line(plan.nick, due, now));
    std::string selection = select_ids(plan);
    if (selection.empty()) {
        log_.append(plan.nick + " 未取到需要刷新的id");
        return false;
    }
    std::vector<std::string> ids = common::listing_ids(selection);
    if (!ledger_.open_firing(plan.nick, due, ids))
        return false;
    firing_node_ = due.back();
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

bool RefreshRun::may_read_agent_id(const DuePlan& due) const {
    if (!failed_read_ || clock_.steady_ms() >= *failed_read_ + kAgentIdReadAgainMs)
        return true;
    // A node that came due since the read that found nothing is worth another try at once.
    return std::ranges::any_of(due.nodes, [&](std::int64_t node) { return !deferred_.contains({due.nick, node}); });
}

void RefreshRun::defer(const DuePlan& due) {
    std::vector<std::int64_t> told;
    for (const std::int64_t node : due.nodes) {
        if (deferred_.emplace(due.nick, node).second)
            told.push_back(node);
    }
    if (!told.empty())
        tell(due.nick, told, NodeFate::Deferred,
             due.nick + " 暂缓时间节点 " + node_list(told, clock_.now_ms()) + "（未取得经纪人ID，取得后补发）");
}

void RefreshRun::agent_id_read(AgentIdRead read) {
    switch (read) {
    case AgentIdRead::Found:
        failed_read_.reset();
        log_.append("已读取经纪人ID");
        enter(State::Waiting);
        return;
    case AgentIdRead::NoAnswer:
        failed_read_ = clock_.steady_ms();
        log_.append("未能读取经纪人ID，下次刷新前再读");
        defer_what_is_due();
        enter(State::Waiting);
        return;
    case AgentIdRead::SignedOut:
        log_.append("读取经纪人ID：未登录账号");
        signed_out({}, 0);
        return;
    }
}

// After a read that found no agent ID: the nodes it was read for wait for the next one.
void RefreshRun::defer_what_is_due() {
    const std::int64_t now = clock_.now_ms();
    const std::int64_t this_minute = minute_start(now);
    std::optional<std::int64_t> next_node;
    for (DuePlan& plan : due_plans(std::min(first_unchecked_minute_, this_minute), this_minute, next_node)) {
        std::erase_if(plan.nodes, [&](std::int64_t node) { return too_late(node, now); });
        if (!plan.nodes.empty() && !store_.load_plan_by_name(plan.nick).empty())
            defer(plan);
    }
}

// Names every node that is due now and will not be sent, with why.
void RefreshRun::log_unsent(const std::string& reason) {
    const std::int64_t now = clock_.now_ms();
    const std::int64_t this_minute = minute_start(now);
    const std::int64_t from = std::max(std::min(first_unchecked_minute_, this_minute), this_minute - kLongestLookBackMs);
    std::optional<std::int64_t> next_node;
    for (const DuePlan& plan : due_plans(from, this_minute, next_node))
        tell(plan.nick, plan.nodes, NodeFate::Unsent,
             shown_name(plan.nick) + " 未刷新时间节点 " + node_list(plan.nodes, now) + "（" + reason + "）");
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
    log_unsent("未登录账号");
    const bool goes_on = state_ != State::Stopping && timing().resume_after_sign_in;
    if (enter(goes_on ? State::WaitingForSignIn : State::Idle) && goes_on) {
        view_.show_running(false);
        view_.show_run_state("任务已经停止");
        log_.append("重新登录后刷新自动继续");
    }
    view_.tell_signed_out();
    Q_EMIT stopped_signed_out(nick, listings_left);
}

} // namespace engine
