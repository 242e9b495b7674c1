#include "simulation.h"

#include <QCoreApplication>

#include <algorithm>
#include <string_view>

namespace sim {
namespace {

using State = engine::RefreshRun::State;
using Result = engine::RefreshOutcome::Result;

// "08:05:00  " before each message of the log.
constexpr std::size_t kStampLength = 10;
constexpr std::string_view kRunFault = "内部错误：";

// Where the run rests until something happens; it leaves every other state by itself.
bool resting(State state) { return state == State::Idle || state == State::Waiting || state == State::WaitingForSignIn; }

const char* result_text(Result result) {
    switch (result) {
    case Result::Succeeded: return "成功";
    case Result::Failed: return "失败";
    case Result::SignedOut: return "未登录";
    case Result::Refused: return "拒绝";
    }
    return "?";
}

const char* read_text(engine::AgentIdRead read) {
    switch (read) {
    case engine::AgentIdRead::Found: return "已取得";
    case engine::AgentIdRead::SignedOut: return "未登录";
    case engine::AgentIdRead::NoAnswer: return "无回应";
    }
    return "?";
}

const char* mode_name(RunModel::Mode mode) {
    switch (mode) {
    case RunModel::Mode::Off: return "stopped";
    case RunModel::Mode::On: return "running";
    case RunModel::Mode::Stopping: return "stopping";
    case RunModel::Mode::AwaitingSignIn: return "awaiting a sign-in";
    }
    return "?";
}

} // namespace

Simulation::Simulation(std::uint64_t seed, std::uint32_t run_seed, const QString& folder)
    : clock_(common::from_local({2024, 3, 4, 7, 0, 0, 0})), site_(clock_, seed), log_(clock_) {
    const std::string database = (folder + QStringLiteral("/data.db")).toStdString();
    if (!store_.open(database) || !raw_.open(database))
        fail("the database did not open");
    engine::RefreshRun::Deps deps{clock_, store_, site_, view_, log_, [this] { return model_.timing(); }};
    deps.random_seed = run_seed;
    run_ = std::make_unique<engine::RefreshRun>(deps);

    QObject::connect(&log_, &common::Log::line_appended, [this](const std::string& line) {
        ++events_;
        note(line.substr(0, line.size() - 2));
        // The run found a fault of its own (a change its table does not have, a state that does
        // not hold) and stopped: as much a failure as the ledger's refusal.
        if (line.substr(kStampLength).starts_with(kRunFault))
            fail("the run reported a fault of its own: " + line.substr(kStampLength, line.size() - kStampLength - 2));
    });
    QObject::connect(run_.get(), &engine::RefreshRun::nodes_handled,
                     [this](const std::string& nick, const std::vector<Ms>& nodes, RunModel::Fate fate) {
                         ++events_;
                         model_.nodes_told(nick, nodes, fate, clock_.now_ms(), clock_.steady_ms());
                         // A new firing may follow the last one in the same turn of the event loop.
                         if (fate == RunModel::Fate::Fired)
                             state_since_ = clock_.steady_ms();
                     });
    view_.running_shown = [this](bool running) {
        ++events_;
        model_.running_shown(running);
    };
    site_.listener = {
        .request =
            [this](const std::string& id) {
                ++events_;
                note("→ 站点 " + id);
                model_.request(id, clock_.steady_ms());
            },
        .answer =
            [this](Result result) {
                ++events_;
                note("← " + std::string(result_text(result)));
                model_.answer(result, clock_.now_ms(), clock_.steady_ms());
                if (result == Result::Succeeded)
                    success_on_ = common::date_text(clock_.local_now());
            },
        .read =
            [this] {
                ++events_;
                note("→ 站点 读取经纪人ID");
                model_.read();
                state_since_ = clock_.steady_ms();
            },
        .read_answer =
            [this](engine::AgentIdRead read) {
                ++events_;
                note("← " + std::string(read_text(read)));
                model_.read_answer(read, clock_.now_ms());
            },
        .request_given_up = [this] { model_.request_given_up(); },
    };
}

Simulation::~Simulation() = default;

std::string Simulation::play(const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size() && failure_.empty(); ++i) {
        at_step_ = i;
        advance(steps[i].wait, steps[i].amid_firing);
        if (!failure_.empty())
            break;
        apply(steps[i]);
        settle();
        look();
    }
    for (const auto& [date, successes] : site_.successes())
        check_day_count(date);
    return failure_;
}

void Simulation::fail(const std::string& what) {
    if (failure_.empty())
        failure_ = clock_text(clock_.now_ms()) + " (run " + mode_name(model_.mode()) + "): " + what;
}

void Simulation::note(const std::string& line) {
    recent_.push_back(clock_text(clock_.now_ms()) + "  " + line);
    if (recent_.size() > 60)
        recent_.pop_front();
}

// --- acting ---

void Simulation::apply(const Step& step) {
    switch (step.act) {
    case Act::Pass:
        return;
    case Act::SetClock:
    case Act::Suspend:
        return set_wall(clock_.now_ms() + step.amount);
    case Act::Start:
        model_.start(clock_.now_ms());
        run_->start();
        return;
    case Act::Stop:
        return stop();
    case Act::Save:
        return save(step.plan);
    case Act::Delete:
        model_.delete_plan(step.plan.nick);
        store_.delete_plan(step.plan.nick);
        return;
    case Act::Reorder:
        if (const std::optional<PlanFields> plan = model_.plan(step.plan.nick))
            save(*plan);
        return;
    case Act::DuplicateRow:
    case Act::NamelessRow:
        // A data file brought over before the run started holds rows the program never writes.
        // While it runs, only the store itself takes a row without a name.
        if (model_.mode() == RunModel::Mode::Off)
            insert_raw(step.plan);
        else if (step.act == Act::NamelessRow)
            save(step.plan);
        return;
    case Act::SetMood:
        site_.mood = step.mood;
        return;
    case Act::ForgetAgentId:
        site_.agent_id_known = false;
        return;
    case Act::SignIn:
        site_.agent_id_known = true;
        model_.sign_in(clock_.now_ms());
        run_->signed_in();
        return;
    case Act::SetTiming:
        model_.set_timing(step.timing);
        longest_delay_ = std::max(longest_delay_, step.timing.random_delay_seconds * kSecond);
        return;
    }
}

// Heard at once while nothing is being sent: no event loop, no firing in between.
void Simulation::stop() {
    const bool at_once = model_.stop();
    run_->stop();
    settle();
    if (at_once && run_->state() != State::Idle)
        fail(std::string("停止 was not heard at once: the run is ") + engine::state_name(run_->state()));
}

// The wall clock set: forward, what it stepped over came due (as far back as the run looks);
// back, the minutes ahead come due again as the clock gets there.
void Simulation::set_wall(Ms to) {
    model_.wall_moved(clock_.now_ms(), to);
    clock_.set_wall(to);
}

void Simulation::save(const PlanFields& plan) {
    model_.save_plan(plan, clock_.now_ms());
    common::Plan p;
    p.nick = plan.nick;
    p.id = plan.id;
    p.times = plan.times;
    p.sort = plan.sort;
    p.num = plan.num;
    if (!store_.save_plan(p))
        fail("a plan was not saved");
}

void Simulation::insert_raw(const PlanFields& plan) {
    model_.add_raw_row(plan);
    store::Statement insert(raw_, "INSERT INTO data (nick, id, times, sort, num) VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!insert.run({plan.nick, plan.id, plan.times, plan.sort, plan.num}))
        fail("a raw row was not written");
}

// --- time ---

// Lets `ms` of time pass: answers come, alarms ring, the run does what it does, and every
// moment the model or the liveness bound names is looked at. With `until_firing`, it ends as
// soon as a firing is under way.
void Simulation::advance(Ms ms, bool until_firing) {
    const Ms end = clock_.steady_ms() + ms;
    int stuck = 0;
    settle();
    look();
    while (failure_.empty()) {
        if (until_firing && model_.firing_open())
            return;
        if (site_.deliver_due()) {
            settle();
            look();
            continue;
        }
        if (clock_.steady_ms() >= end)
            return;
        const Ms next = next_moment(end).value_or(end);
        if (next <= clock_.steady_ms()) {
            if (++stuck > 1000)
                return fail("the run does not wake at its moment");
        } else {
            stuck = 0;
            pass_to(next);
        }
        settle();
        look();
    }
}

std::optional<Ms> Simulation::next_moment(Ms end) const {
    const Ms steady = clock_.steady_ms();
    Ms next = end;
    if (const auto answer = site_.answer_due_at())
        next = std::min(next, *answer);
    if (const auto wake = run_->next_wake_ms())
        next = std::min(next, steady + std::max<Ms>(0, *wake - clock_.now_ms()));
    if (const auto look = model_.next_look(clock_.now_ms(), steady))
        next = std::min(next, *look);
    if (!resting(seen_state_))
        next = std::min(next, state_since_ + state_bound(seen_state_) + 1);
    return next;
}

void Simulation::pass_to(Ms steady) {
    const Ms wall_before = clock_.now_ms();
    clock_.pass(steady - clock_.steady_ms());
    model_.wall_moved(wall_before, clock_.now_ms());
}

// Lets the event loop run until nothing moves any more.
void Simulation::settle() {
    const auto fingerprint = [this] { return std::tuple(events_, run_->next_wake_ms(), site_.answer_due_at()); };
    int quiet = 0;
    for (int pass = 0; quiet < 3; ++pass) {
        if (pass > 20000)
            return fail("the run keeps itself busy without end");
        const auto before = fingerprint();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Outside any event loop, objects let go with deleteLater() go only when asked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        quiet = fingerprint() == before ? quiet + 1 : 0;
    }
}

// --- checks ---

void Simulation::look() {
    if (!view_.refusals.empty())
        fail("the ledger had to refuse: " + view_.refusals.front());
    model_.check(clock_.now_ms(), clock_.steady_ms(), site_.idle(), view_.signed_out_told);
    if (!model_.failure().empty())
        fail(model_.failure());
    check_state_bound();
    if (success_on_)
        check_day_count(*std::exchange(success_on_, std::nullopt));
}

void Simulation::check_state_bound() {
    const State state = run_->state();
    if (state != seen_state_) {
        seen_state_ = state;
        state_since_ = clock_.steady_ms();
    }
    const Ms stayed = clock_.steady_ms() - state_since_;
    if (!resting(state) && stayed > state_bound(state))
        fail(std::string("the run stayed ") + engine::state_name(state) + " for " + duration_text(stayed) + ", more than the " +
             duration_text(state_bound(state)) + " it may take");
}

// A firing may take, for each of its listings, a request's time limit and then the retry's
// second and its time limit, after the random delay; a read of the agent ID takes one time limit.
Ms Simulation::state_bound(State state) const {
    constexpr Ms kRequest = 2 * RunModel::kTimeLimit + RunModel::kRetryAfter;
    if (state == State::Firing || state == State::Stopping)
        return static_cast<Ms>(std::max<std::size_t>(model_.firing_size(), 1)) * kRequest + longest_delay_ + kSecond;
    return RunModel::kTimeLimit + kSecond;
}

// The day's count in the database is what the site answered as successes that day.
void Simulation::check_day_count(const std::string& date) {
    const auto answered = site_.successes().find(date);
    const long long successes = answered == site_.successes().end() ? 0 : answered->second;
    const long long counted = store_.read_today_total(date);
    if (counted != successes)
        fail(date + " counts " + std::to_string(counted) + " in the database, the site answered " +
             std::to_string(successes) + " successes");
}

} // namespace sim
