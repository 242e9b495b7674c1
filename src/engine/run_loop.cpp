#include "engine/run_loop.h"

#include "common/text.h"
#include "engine/node_minutes.h"
#include "engine/refresher.h"
#include "engine/run_view.h"
#include "store/plan_store.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace engine {
namespace {

constexpr std::int64_t kMinuteMs = 60'000;
// A look goes back no further than this, however long the machine slept.
constexpr std::int64_t kLongestLookBackMs = 24 * 60 * kMinuteMs;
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

std::string hh_mm(std::int64_t ms) {
    const common::LocalTime t = common::to_local(ms);
    return common::two_digits(t.hour) + ":" + common::two_digits(t.minute);
}

// "08:05,08:06", the first few of many followed by how many there are.
std::string node_list(const std::vector<std::int64_t>& nodes) {
    std::string list;
    for (std::size_t i = 0; i < nodes.size() && i < kNodesNamed; ++i)
        list += (i ? "," : "") + hh_mm(nodes[i]);
    if (nodes.size() > kNodesNamed)
        list += "…等 " + std::to_string(nodes.size()) + " 个";
    return list;
}

// The first line of a firing: why the plan fires now.
std::string due_line(const std::string& nick, const std::vector<std::int64_t>& due, std::int64_t now) {
    const std::int64_t this_minute = minute_start(now);
    if (due.back() == this_minute) {
        if (due.size() == 1)
            return nick + " 符合时间节点";
        const std::vector<std::int64_t> late(due.begin(), due.end() - 1);
        return nick + " 符合时间节点（含迟到的 " + node_list(late) + "）";
    }
    const std::int64_t minutes_late = (now - due.front()) / kMinuteMs;
    return nick + " 符合时间节点 " + node_list(due) + "（迟到 " + std::to_string(minutes_late) + " 分钟补发）";
}

std::string missed_line(const std::string& nick, const std::vector<std::int64_t>& missed) {
    return nick + " 错过时间节点 " + node_list(missed) + "（迟到超过 30 分钟，不再刷新）";
}

// Every plan's time nodes by name; the first row of a name is the plan.
std::unordered_map<std::string, NodeMinutes> node_table(store::PlanStore& store) {
    std::unordered_map<std::string, NodeMinutes> table;
    store.list_plan_times([&](const std::string& nick, const std::string& times) { table.try_emplace(nick, times); });
    return table;
}

} // namespace

RunLoop::RunLoop(const common::Clock& clock, store::PlanStore& store, Refresher& refresher, RunView& view)
    : clock_(clock), store_(store), refresher_(refresher), view_(view), counters_(clock, store, view),
      alarm_(clock, [this] { look(); }) {
    look_soon_.setSingleShot(true);
    connect(&look_soon_, &QTimer::timeout, this, &RunLoop::look);
    store_.on_plans_changed([this] { plans_changed(); });
}

RunLoop::~RunLoop() {
    store_.on_plans_changed(nullptr);
    firing_.reset();
    if (state_ == State::ReadingAgentId)
        refresher_.cancel();
}

void RunLoop::start() {
    if (running())
        return;
    state_ = State::Waiting;
    stop_asked_ = false;
    // Nodes of earlier minutes passed before the run began and are not caught up.
    open_from_ = minute_start(clock_.now_ms());
    view_.show_running(true);
    show_status();
    if (refresher_.knows_agent_id()) {
        look();
        return;
    }
    read_agent_id_then([this] {
        state_ = State::Waiting;
        look();
    });
}

void RunLoop::stop() {
    switch (state_) {
    case State::Idle:
        return;
    case State::ReadingAgentId:
        refresher_.cancel();
        end_run();
        return;
    case State::Waiting:
        end_run();
        return;
    case State::Firing:
        // The plan under way sends every one of its listings first.
        stop_asked_ = true;
        return;
    }
}

void RunLoop::plans_changed() {
    if (state_ == State::Waiting)
        look_soon_.start(0);
}

void RunLoop::show_status() {
    if (running())
        view_.show_run_state("任务执行中 " + run_state_time(clock_.local_now()));
}

void RunLoop::append_log(const std::string& message) {
    const common::LocalTime t = clock_.local_now();
    view_.append_log_line(common::two_digits(t.hour) + ":" + common::two_digits(t.minute) + ":" +
                          common::two_digits(t.second) + "  " + message + "\r\n");
}

// Finds the plans of the list with a node from the first open minute up to the current one that
// has not fired, fires them in list order, and otherwise sleeps until the next node.
void RunLoop::look() {
    // A firing or a read under way looks again once the queue is done.
    if (state_ != State::Waiting)
        return;
    const std::int64_t now = clock_.now_ms();
    const std::int64_t this_minute = minute_start(now);
    // The clock was set back: what lies ahead of it now was looked at already.
    if (this_minute < open_from_)
        open_from_ = this_minute;
    const std::int64_t from = std::max(open_from_, this_minute - kLongestLookBackMs);
    const common::LocalTime from_local = common::to_local(from);
    const common::LocalTime now_local = common::to_local(this_minute);
    const common::LocalTime today = date_of(now_local);
    const common::LocalTime tomorrow = next_date(today);

    const std::unordered_map<std::string, NodeMinutes> table = node_table(store_);
    std::unordered_set<std::string> seen;
    std::optional<std::int64_t> next_node;
    const int rows = view_.plan_row_count();
    for (int row = 0; row < rows; ++row) {
        std::string name = view_.plan_name_at(row);
        const auto plan = table.find(name);
        // A name listed twice is one plan, looked at once.
        if (plan == table.end() || plan->second.empty() || !seen.insert(name).second)
            continue;
        const NodeMinutes& nodes = plan->second;
        Due due{std::move(name), {}};
        for (common::LocalTime date = date_of(from_local);; date = next_date(date)) {
            const bool first = date == date_of(from_local);
            const bool last = date == today;
            const int last_minute = last ? minute_of_day(now_local) : kMinutesPerDay - 1;
            for (int m = nodes.next_from(first ? minute_of_day(from_local) : 0); m != -1 && m <= last_minute;
                 m = nodes.next_from(m + 1)) {
                const std::int64_t at = at_minute(date, m);
                if (at >= from && at <= this_minute && !fired_.has_fired(due.nick, common::to_local(at)))
                    due.nodes.push_back(at);
            }
            if (last)
                break;
        }
        if (!due.nodes.empty())
            queue_.push_back(std::move(due));
        const int later_today = nodes.next_from(minute_of_day(now_local) + 1);
        const std::int64_t next = later_today != -1 ? at_minute(today, later_today) : at_minute(tomorrow, nodes.next_from(0));
        next_node = next_node ? std::min(*next_node, next) : next;
    }
    open_from_ = this_minute;

    if (!queue_.empty()) {
        fire_next();
        return;
    }
    if (next_node)
        alarm_.ring_at(*next_node);
    else
        alarm_.cancel();
}

void RunLoop::fire_next() {
    while (!queue_.empty()) {
        Due due = std::move(queue_.front());
        queue_.pop_front();
        // Read afresh: the plan may have been changed or deleted while others were sent.
        const common::Plan plan = store_.load_plan_by_name(due.nick);
        if (plan.empty())
            continue;
        fire(plan, due.nodes, clock_.now_ms());
        if (state_ != State::Waiting)
            return;
    }
    if (stop_asked_) {
        end_run();
        return;
    }
    // Whatever came due while the queue was sent fires now, late.
    look();
}

void RunLoop::fire(const common::Plan& plan, const std::vector<std::int64_t>& nodes, std::int64_t now) {
    std::vector<std::int64_t> due, missed;
    for (const std::int64_t at : nodes) {
        const common::LocalTime node = common::to_local(at);
        if (fired_.has_fired(plan.nick, node))
            continue;
        fired_.remember(plan.nick, node);
        (now - at > kLatestCatchUpMs ? missed : due).push_back(at);
    }
    if (!missed.empty())
        append_log(missed_line(plan.nick, missed));
    if (due.empty())
        return;
    const std::string line = due_line(plan.nick, due, now);
    const auto start_firing = [this, plan, line] {
        state_ = State::Firing;
        firing_ = std::make_unique<PlanFiring>(
            PlanFiring::Deps{refresher_, counters_, store_, [this](const std::string& m) { append_log(m); }}, plan, line,
            [this](PlanFiring::End end) { firing_ended(end); });
        firing_->start();
    };
    // Every refresh carries the agent ID: without one it is read first.
    if (refresher_.knows_agent_id())
        start_firing();
    else
        read_agent_id_then(start_firing);
}

void RunLoop::firing_ended(PlanFiring::End end) {
    // It called from its own timer; it goes once that has returned.
    firing_.release()->deleteLater();
    state_ = State::Waiting;
    if (end == PlanFiring::End::SignedOut) {
        signed_out();
        return;
    }
    if (stop_asked_) {
        end_run();
        return;
    }
    fire_next();
}

void RunLoop::read_agent_id_then(std::function<void()> go_on) {
    state_ = State::ReadingAgentId;
    refresher_.read_agent_id([this, go_on = std::move(go_on)](AgentIdRead read) {
        switch (read) {
        case AgentIdRead::Found:
            append_log("已读取经纪人ID");
            break;
        case AgentIdRead::SignedOut:
            append_log("读取经纪人ID：未登录账号");
            signed_out();
            return;
        case AgentIdRead::NoAnswer:
            append_log("未能读取经纪人ID，下次刷新前再读");
            break;
        }
        go_on();
    });
}

void RunLoop::signed_out() {
    end_run();
    view_.tell_signed_out();
}

void RunLoop::end_run() {
    state_ = State::Idle;
    stop_asked_ = false;
    queue_.clear();
    alarm_.cancel();
    look_soon_.stop();
    view_.show_running(false);
    view_.show_run_state("任务已经停止");
}

} // namespace engine
