// A seeded simulation of thousands of days: the real run (its fired-node memory, the ledger below
// it, the counters, the plan store on SQLite) driven through randomly made days — plans with odd
// rows, clock steps forward and back, suspends, stop and start at any moment, plans saved,
// deleted and reordered while another fires, slow, failing, silent and signed-out answers, reads
// of the agent ID that find nothing — in time of the simulation's own, checked after every step
// against a simple model of what the run owes:
//
//   - the program is alive, and never spins;
//   - nothing is sent while the run is stopped, nor outside a firing, nor past what the firing's
//     plan holds (each ID once per place in the plan, plus one retry each);
//   - no plan's node of a day is fired, missed or passed over more than once;
//   - every node that came due during a run is fired (at most 30 minutes late) or logged as
//     missed or passed over, once; one waiting for the agent ID within 32 minutes;
//   - a run stopped by the site's sign-out names every node it leaves unsent;
//   - each day's count in the database equals the successes the log shows for that day;
//   - the ledger never has to refuse anything.
//
// A failing run prints its seed and a shortened list of steps that still fails. Environment:
//   QICHENG_SIM_SEED   the first seed (default 20261213); run i uses seed + i
//   QICHENG_SIM_RUNS   how many runs (default 50)
//   QICHENG_SIM_DAYS   days per run (default 40)
//   QICHENG_LONG_TESTS=1  a long budget: 500 runs of 60 days, seeded from the time unless set
//                         (with QTEST_FUNCTION_TIMEOUT=7200000: it takes longer than Qt Test's
//                         five minutes)

#include "common/clock.h"
#include "common/log.h"
#include "common/text.h"
#include "engine/refresh_run.h"
#include "engine/refresher.h"
#include "engine/run_view.h"
#include "store/plan_store.h"
#include "store/sqlite.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <bitset>
#include <deque>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Ms = std::int64_t;
using Fate = engine::RefreshRun::NodeFate;
constexpr Ms kSecond = 1000;
constexpr Ms kMinute = 60 * kSecond;
constexpr Ms kHour = 60 * kMinute;
constexpr Ms kDay = 24 * kHour;

std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

std::uint64_t hash_text(const std::string& text) {
    std::uint64_t h = 1469598103934665603ULL;
    for (const unsigned char c : text)
        h = (h ^ c) * 1099511628211ULL;
    return h;
}

Ms minute_of(Ms ms) {
    const common::LocalTime t = common::to_local(ms);
    return ms - (t.second * kSecond + t.millisecond);
}

std::string two(int v) { return common::two_digits(v); }

std::string clock_text(Ms ms) {
    const common::LocalTime t = common::to_local(ms);
    return std::to_string(t.month) + "/" + std::to_string(t.day) + " " + two(t.hour) + ":" + two(t.minute) + ":" +
           two(t.second);
}

std::string duration_text(Ms ms) {
    const char* sign = ms < 0 ? "-" : "";
    ms = ms < 0 ? -ms : ms;
    if (ms >= kDay)
        return sign + std::to_string(ms / kDay) + "d" + std::to_string(ms % kDay / kHour) + "h";
    if (ms >= kHour)
        return sign + std::to_string(ms / kHour) + "h" + std::to_string(ms % kHour / kMinute) + "m";
    if (ms >= kMinute)
        return sign + std::to_string(ms / kMinute) + "m" + std::to_string(ms % kMinute / kSecond) + "s";
    return sign + std::to_string(ms) + "ms";
}

// The pieces between commas; an empty last piece after a final comma is dropped.
std::vector<std::string> pieces(const std::string& text) {
    std::vector<std::string> out;
    std::string piece;
    for (const char c : text) {
        if (c == ',') {
            out.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty())
        out.push_back(piece);
    return out;
}

// Every minute of the day whose "HH:MM" stands anywhere in the text, found the slow way.
std::bitset<1440> node_minutes_of(const std::string& times) {
    std::bitset<1440> nodes;
    for (int m = 0; m < 1440; ++m) {
        if (times.find(two(m / 60) + ":" + two(m % 60)) != std::string::npos)
            nodes.set(static_cast<std::size_t>(m));
    }
    return nodes;
}

int minute_of_day(Ms ms) {
    const common::LocalTime t = common::to_local(ms);
    return t.hour * 60 + t.minute;
}

// Time of the simulation's own: the wall clock and the steady clock move only when told.
class SimClock final : public common::Clock {
public:
    explicit SimClock(Ms wall) : wall_(wall) {}
    Ms now_ms() const override { return wall_; }
    Ms steady_ms() const override { return steady_; }
    void pass(Ms ms) {
        wall_ += ms;
        steady_ += ms;
        tell_stepped();
    }
    // The clock set by hand, or the machine woke from a suspend (the steady clock stood still).
    void set_wall(Ms ms) {
        wall_ = ms;
        tell_jump();
    }

private:
    Ms wall_;
    Ms steady_ = 1'000'000;
};

// How the site answers for a while.
struct Mood {
    int success = 95, failure = 4, silent = 1, signed_out = 0; // shares of 100 for refreshes
    Ms slowest = 400;                                          // answers take up to this long
    int id_found = 90, id_signed_out = 0;                      // the rest of 100 finds nothing
};

// Stands in for the site: every answer is a pure function of the seed, the listing and the
// second it was asked in, and comes when the driver lets that much time pass.
class SimSite final : public engine::Refresher {
public:
    SimSite(SimClock& clock, std::uint64_t seed) : clock_(clock), seed_(seed) {}

    Mood mood;
    bool agent_id_known = true;
    std::function<void(const std::string& id)> on_request;

    void refresh_listing(const std::string& id, std::function<void(engine::RefreshOutcome)> done) override {
        if (on_request)
            on_request(id);
        const std::uint64_t h = mix(seed_ ^ hash_text(id) ^ mix(static_cast<std::uint64_t>(clock_.steady_ms() / kSecond)));
        const int roll = static_cast<int>(h % 100);
        using Result = engine::RefreshOutcome::Result;
        engine::RefreshOutcome outcome{Result::Succeeded, "刷新成功"};
        Ms delay = mood.slowest > 0 ? static_cast<Ms>((h >> 8) % static_cast<std::uint64_t>(mood.slowest + 1)) : 0;
        if (roll < mood.signed_out) {
            outcome = {Result::SignedOut, "未登录账号"};
        } else if (roll < mood.signed_out + mood.silent) {
            outcome = {Result::Failed, ""};
            delay = 60 * kSecond;
        } else if (roll < mood.signed_out + mood.silent + mood.failure) {
            outcome = {Result::Failed, "今日刷新次数已用完"};
        }
        answer_at(delay, [done = std::move(done), outcome] { done(outcome); });
    }
    bool knows_agent_id() const override { return agent_id_known; }
    void read_agent_id(std::function<void(engine::AgentIdRead)> done) override {
        ++reads;
        const int roll = static_cast<int>(mix(seed_ ^ 0x1d ^ static_cast<std::uint64_t>(clock_.steady_ms() / kSecond)) % 100);
        const engine::AgentIdRead read = roll < mood.id_found                         ? engine::AgentIdRead::Found
                                         : roll < mood.id_found + mood.id_signed_out ? engine::AgentIdRead::SignedOut
                                                                                      : engine::AgentIdRead::NoAnswer;
        answer_at(mood.slowest / 2, [this, done = std::move(done), read] {
            if (read == engine::AgentIdRead::Found)
                agent_id_known = true;
            done(read);
        });
    }
    void cancel() override { pending_.reset(); }

    std::optional<Ms> answer_due_at() const { return pending_ ? std::optional<Ms>(pending_->at) : std::nullopt; }
    // Gives the answer whose time has come, if any.
    bool deliver_due() {
        if (!pending_ || pending_->at > clock_.steady_ms())
            return false;
        const auto answer = std::move(pending_->answer);
        pending_.reset();
        answer();
        return true;
    }

    int reads = 0;

private:
    struct Pending {
        Ms at;
        std::function<void()> answer;
    };
    void answer_at(Ms delay, std::function<void()> answer) { pending_ = Pending{clock_.steady_ms() + delay, std::move(answer)}; }

    SimClock& clock_;
    const std::uint64_t seed_;
    std::optional<Pending> pending_;
};

// A plan as a step writes it.
struct PlanFields {
    std::string nick, id, times, sort, num;
};

enum class Act {
    Pass, SetClock, Suspend, Start, Stop, Save, Delete, Reorder, DuplicateRow, NamelessRow, SetMood, ForgetAgentId,
    SignIn,   // 我已登录 found the agent ID
    SetTiming // keep-alive, going on after a sign-in, random delay
};

struct Step {
    Ms wait = 0; // time that passes before the act
    Act act = Act::Pass;
    Ms amount = 0; // the clock's step, or the suspend's length
    PlanFields plan;
    Mood mood;
    engine::RunTiming timing;
};

Step make(Act act, Ms amount = 0) {
    Step step;
    step.act = act;
    step.amount = amount;
    return step;
}

std::string plan_text(const PlanFields& p) {
    std::string ids = p.id.size() > 40 ? p.id.substr(0, 40) + "…(" + std::to_string(pieces(p.id).size()) + " 个)" : p.id;
    return "「" + p.nick + "」 times=" + p.times + " ids=" + ids + " sort=" + p.sort + " num=" + p.num;
}

std::string step_text(const Step& s) {
    std::string text = "+" + duration_text(s.wait) + " ";
    switch (s.act) {
    case Act::Pass: return text + "(time passes)";
    case Act::SetClock: return text + "clock set by " + duration_text(s.amount);
    case Act::Suspend: return text + "suspend for " + duration_text(s.amount);
    case Act::Start: return text + "开始操作";
    case Act::Stop: return text + "停止";
    case Act::Save: return text + "save " + plan_text(s.plan);
    case Act::Delete: return text + "delete 「" + s.plan.nick + "」";
    case Act::Reorder: return text + "save again (to the end) 「" + s.plan.nick + "」";
    case Act::DuplicateRow: return text + "second row " + plan_text(s.plan);
    case Act::NamelessRow: return text + "row without a name " + plan_text(s.plan);
    case Act::SetMood:
        return text + "site: success " + std::to_string(s.mood.success) + " failure " + std::to_string(s.mood.failure) +
               " silent " + std::to_string(s.mood.silent) + " signed out " + std::to_string(s.mood.signed_out) +
               " slowest " + duration_text(s.mood.slowest) + " id found " + std::to_string(s.mood.id_found) +
               " id signed out " + std::to_string(s.mood.id_signed_out);
    case Act::ForgetAgentId: return text + "agent ID forgotten";
    case Act::SignIn: return text + "我已登录";
    case Act::SetTiming:
        return text + "keep-alive " + std::to_string(s.timing.keep_alive_minutes) + " min, go on after sign-in " +
               (s.timing.resume_after_sign_in ? "yes" : "no") + ", random delay " +
               std::to_string(s.timing.random_delay_seconds) + " s";
    }
    return text;
}

// Makes a run's steps from its seed.
class Scenario {
public:
    explicit Scenario(std::uint64_t seed) : rng_(seed) {}

    std::vector<Step> days(int count) {
        std::vector<Step> steps;
        for (int i = 0; i < 4; ++i)
            steps.push_back(save(Act::Save));
        steps.push_back(make(Act::Start));
        for (int day = 0; day < count; ++day) {
            const int acts = pick(6, 30);
            for (int i = 0; i < acts; ++i) {
                Step step = act();
                step.wait = pick(0, 2 * kDay / acts);
                steps.push_back(step);
            }
        }
        return steps;
    }

private:
    Ms pick(Ms low, Ms high) { return std::uniform_int_distribution<Ms>(low, high)(rng_); }
    bool chance(int percent) { return pick(0, 99) < percent; }

    std::string name() {
        static const char* const names[] = {"甲", "乙", "丙", "丁", "戊班"};
        return names[pick(0, 4)];
    }

    std::string times() {
        std::string text;
        const auto add = [&](const std::string& node) { text += (text.empty() ? "" : ",") + node; };
        const int count = static_cast<int>(pick(0, 10));
        for (int i = 0; i < count; ++i) {
            const int m = static_cast<int>(pick(0, 1439));
            add(two(m / 60) + ":" + two(m % 60));
            if (chance(15)) {
                // A run of nodes a minute apart.
                for (int k = 1; k <= pick(1, 25) && m + k < 1440; ++k)
                    add(two((m + k) / 60) + ":" + two((m + k) % 60));
            }
        }
        if (chance(15)) {
            static const char* const junk[] = {"8:05", "25:00", "xx", " ", "07:7", "24:00", "0900", "12:61"};
            add(junk[pick(0, 7)]);
        }
        return text;
    }

    std::string ids(const std::string& nick) {
        const std::string prefix = std::to_string(hash_text(nick) % 97) + "-";
        const Ms count = chance(2) ? pick(1000, 2500) : pick(0, 6);
        std::string text;
        for (Ms i = 0; i < count; ++i)
            text += (i ? "," : "") + (chance(3) ? std::string() : prefix + std::to_string(i % (chance(10) ? 2 : 1000)));
        return text;
    }

    PlanFields plan(const std::string& nick) {
        PlanFields p{nick, ids(nick), times(), "1", ""};
        const Ms mode = pick(0, 9);
        if (mode >= 6 && mode <= 8) {
            p.sort = "2";
            p.num = std::to_string(pick(0, 6));
            if (chance(10))
                p.num = "40";
        } else if (mode == 9) {
            p.sort = chance(50) ? "0" : "x";
        }
        return p;
    }

    Step save(Act act) {
        Step step = make(act);
        step.plan = plan(act == Act::NamelessRow ? "" : name());
        return step;
    }

    Step act() {
        const Ms roll = pick(0, 99);
        if (roll < 25)
            return make(Act::Pass);
        if (roll < 37)
            return save(Act::Save);
        if (roll < 41) {
            Step step = make(Act::Delete);
            step.plan.nick = name();
            return step;
        }
        if (roll < 45) {
            Step step = make(Act::Reorder);
            step.plan.nick = name();
            return step;
        }
        if (roll < 47)
            return save(Act::DuplicateRow);
        if (roll < 48)
            return save(Act::NamelessRow);
        if (roll < 56)
            return make(Act::SetClock, clock_step());
        if (roll < 60)
            return make(Act::Suspend, pick(kMinute, 14 * kHour));
        if (roll < 67)
            return make(Act::Stop);
        if (roll < 80)
            return make(Act::Start);
        if (roll < 93) {
            Step step = make(Act::SetMood);
            step.mood = mood();
            return step;
        }
        if (roll < 95)
            return make(Act::ForgetAgentId);
        if (roll < 98)
            return make(Act::SignIn);
        Step step = make(Act::SetTiming);
        step.timing = {static_cast<int>(pick(0, 1) * pick(1, 30)), chance(70), static_cast<int>(pick(0, 2) * 25)};
        return step;
    }

    Ms clock_step() {
        const Ms sign = chance(50) ? -1 : 1;
        switch (pick(0, 3)) {
        case 0: return sign * pick(kSecond, kMinute);
        case 1: return sign * pick(kMinute, kHour);
        case 2: return sign * pick(kHour, kDay);
        default: return sign * pick(kDay, 5 * kDay);
        }
    }

    Mood mood() {
        Mood m;
        switch (pick(0, 4)) {
        case 0: break; // calm
        case 1: m = {60, 30, 10, 0, 3 * kSecond, 70, 0}; break;
        case 2: m = {80, 10, 5, 5, 40 * kSecond, 60, 10}; break;
        case 3: m = {10, 10, 0, 80, kSecond, 20, 60}; break;
        default: m = {90, 5, 5, 0, 0, 100, 0}; break;
        }
        return m;
    }

    std::mt19937_64 rng_;
};

// What the main window would show: here, what the checks need.
class SimView final : public engine::RunView {
public:
    void show_run_state(const std::string&) override {}
    void show_today_total(long long) override {}
    void show_plan_today(const std::string&, long long) override {}
    void show_running(bool) override {}
    void tell_signed_out() override { ++signed_out_told; }
    void tell_refused(const std::string& line) override { refusals.push_back(line); }

    int signed_out_told = 0;
    std::vector<std::string> refusals;
};

// One run of the simulation over its steps: the real run, the model of what it owes, and the
// checks. The first failure stops it.
class Simulation {
public:
    Simulation(std::uint64_t seed, const QString& folder)
        : clock_(common::from_local({2024, 3, 4, 7, 0, 0, 0})), site_(clock_, seed), log_(clock_) {
        database_ = (folder + QStringLiteral("/data.db")).toStdString();
        if (!store_.open(database_) || !raw_.open(database_))
            fail("the database did not open");
        run_ = std::make_unique<engine::RefreshRun>(
            engine::RefreshRun::Deps{clock_, store_, site_, view_, log_, [this] { return timing_; }});
        QObject::connect(&log_, &common::Log::line_appended, [this](const std::string& line) { heard_line(line); });
        QObject::connect(run_.get(), &engine::RefreshRun::nodes_handled,
                         [this](const std::string& nick, const std::vector<Ms>& nodes, Fate fate) { heard_nodes(nick, nodes, fate); });
        site_.on_request = [this](const std::string& id) { heard_request(id); };
    }

    // Runs the steps; empty text when every check held, else what failed.
    std::string play(const std::vector<Step>& steps) {
        for (std::size_t i = 0; i < steps.size() && failure_.empty(); ++i) {
            at_step_ = i;
            advance(steps[i].wait);
            if (failure_.empty())
                apply(steps[i]);
            settle();
            check_owed();
        }
        return failure_;
    }

    std::size_t failing_step() const { return at_step_; }
    const std::deque<std::string>& recent_lines() const { return recent_; }
    long long requests() const { return requests_; }
    long long days() const { return static_cast<long long>(success_lines_.size()); }

private:
    // A row of table `data`, in the order of the store.
    struct Row {
        std::uint64_t serial;
        PlanFields fields;
        std::bitset<1440> nodes;
    };
    struct Owed {
        std::string nick;
        Ms node;
        std::uint64_t serial;
    };
    struct Firing {
        std::string nick;
        PlanFields fields;
        std::map<std::string, int> sent;
    };

    void fail(const std::string& what) {
        static const char* const states[] = {"idle",     "reading the agent ID", "waiting",
                                             "firing",   "stopping",             "checking the session",
                                             "waiting for a sign-in", "checking the sign-in"};
        if (failure_.empty())
            failure_ = clock_text(clock_.now_ms()) + " (" + states[int(run_->state())] + "): " + what;
    }

    // --- the model of the plan rows ---

    const Row* plan_row(const std::string& nick) const {
        for (const Row& row : rows_) {
            if (row.fields.nick == nick)
                return &row;
        }
        return nullptr;
    }
    void add_row(const PlanFields& fields) { rows_.push_back({++serials_, fields, node_minutes_of(fields.times)}); }
    void remove_rows(const std::string& nick) {
        std::erase_if(rows_, [&](const Row& row) { return row.fields.nick == nick; });
    }

    common::Plan plan_of(const PlanFields& fields) const {
        common::Plan p;
        p.nick = fields.nick;
        p.id = fields.id;
        p.times = fields.times;
        p.sort = fields.sort;
        p.num = fields.num;
        return p;
    }

    void insert_raw(const PlanFields& fields) {
        store::Statement insert(raw_, "INSERT INTO data (nick, id, times, sort, num) VALUES (?1, ?2, ?3, ?4, ?5)");
        if (!insert.run({fields.nick, fields.id, fields.times, fields.sort, fields.num}))
            fail("a raw row was not written");
    }

    // --- acting ---

    void apply(const Step& step) {
        switch (step.act) {
        case Act::Pass:
            return;
        case Act::SetClock:
            set_wall(clock_.now_ms() + step.amount);
            return;
        case Act::Suspend:
            set_wall(clock_.now_ms() + step.amount);
            return;
        case Act::Start:
            run_->start();
            return;
        case Act::Stop:
            run_->stop();
            return;
        case Act::Save:
            if (!store_.save_plan(plan_of(step.plan)))
                return fail("a plan was not saved");
            remove_rows(step.plan.nick);
            add_row(step.plan);
            return;
        case Act::Delete:
            store_.delete_plan(step.plan.nick);
            remove_rows(step.plan.nick);
            return;
        case Act::Reorder:
            if (const Row* row = plan_row(step.plan.nick)) {
                const PlanFields fields = row->fields;
                if (!store_.save_plan(plan_of(fields)))
                    return fail("a plan was not saved again");
                remove_rows(fields.nick);
                add_row(fields);
            }
            return;
        case Act::DuplicateRow:
        case Act::NamelessRow:
            // A data file brought over before the run started holds rows the program never
            // writes. While it runs, only the store itself takes a row without a name.
            if (!run_->running()) {
                insert_raw(step.plan);
                add_row(step.plan);
            } else if (step.act == Act::NamelessRow) {
                if (!store_.save_plan(plan_of(step.plan)))
                    return fail("a plan without a name was not saved");
                remove_rows(step.plan.nick);
                add_row(step.plan);
            }
            return;
        case Act::SetMood:
            site_.mood = step.mood;
            return;
        case Act::ForgetAgentId:
            site_.agent_id_known = false;
            return;
        case Act::SignIn:
            site_.agent_id_known = true;
            run_->signed_in();
            return;
        case Act::SetTiming:
            timing_ = step.timing;
            return;
        }
    }

    // The wall clock set: forward, what it stepped over came due (as far back as the run looks);
    // back, the minutes ahead come due again as the clock gets there.
    void set_wall(Ms to) {
        const Ms from = clock_.now_ms();
        clock_.set_wall(to);
        if (to > from && session_)
            owe_minutes(std::max(minute_of(from) + kMinute, minute_of(to) - 30 * kDay), minute_of(to));
    }

    // Lets `ms` of time pass: answers come, alarms ring, the run does what it does.
    void advance(Ms ms) {
        const Ms end = clock_.steady_ms() + ms;
        int stuck = 0;
        settle();
        while (failure_.empty()) {
            if (site_.deliver_due()) {
                settle();
                check_owed();
                continue;
            }
            if (clock_.steady_ms() >= end)
                return;
            Ms next = end;
            if (const auto answer = site_.answer_due_at())
                next = std::min(next, *answer);
            if (const auto wake = run_->next_wake_ms())
                next = std::min(next, clock_.steady_ms() + std::max<Ms>(0, *wake - clock_.now_ms()));
            // A retry waits a second of steady time, which nobody here can see.
            if (run_->busy())
                next = std::min(next, clock_.steady_ms() + kSecond);
            if (next <= clock_.steady_ms()) {
                if (++stuck > 1000)
                    return fail("the run does not wake at its moment");
            } else {
                stuck = 0;
                const Ms wall_before = clock_.now_ms();
                clock_.pass(next - clock_.steady_ms());
                if (session_ && minute_of(clock_.now_ms()) > minute_of(wall_before))
                    owe_minutes(minute_of(wall_before) + kMinute, minute_of(clock_.now_ms()));
            }
            settle();
            check_owed();
        }
    }

    // Lets the event loop run until nothing moves any more.
    void settle() {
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
        if (session_ && !run_->running())
            session_ended();
        // Started, or gone on by itself after a sign-in: the nodes of this minute are owed.
        if (!session_ && run_->running()) {
            session_ = true;
            owe_minutes(minute_of(clock_.now_ms()), minute_of(clock_.now_ms()));
        }
    }
    std::tuple<long long, long long, int, std::optional<Ms>, std::optional<Ms>> fingerprint() const {
        return {lines_, requests_, int(run_->state()), run_->next_wake_ms(), site_.answer_due_at()};
    }

    // --- hearing the run ---

    void heard_line(const std::string& line) {
        ++lines_;
        recent_.push_back(clock_text(clock_.now_ms()) + "  " + line.substr(0, line.size() - 2));
        if (recent_.size() > 60)
            recent_.pop_front();
        if (line.ends_with("  成功\r\n"))
            ++success_lines_[common::date_text(clock_.local_now())];
    }

    void heard_request(const std::string& id) {
        ++requests_;
        const auto state = run_->state();
        if (state == engine::RefreshRun::State::Idle)
            return fail("listing " + id + " sent while the run is stopped");
        if (!firing_ || (state != engine::RefreshRun::State::Firing && state != engine::RefreshRun::State::Stopping))
            return fail("listing " + id + " sent outside a firing");
        const std::vector<std::string> ids = pieces(firing_->fields.id);
        const int places = static_cast<int>(std::ranges::count(ids, id));
        if (places == 0)
            return fail("listing 「" + id + "」 is not in plan 「" + firing_->nick + "」");
        const int batch = firing_->fields.sort == "2" ? static_cast<int>(common::text_to_int(firing_->fields.num)) : 0;
        const int allowed = 2 * std::max(places, batch);
        if (++firing_->sent[id] > allowed)
            fail("listing " + id + " of 「" + firing_->nick + "」 sent " + std::to_string(firing_->sent[id]) +
                 " times in one firing");
    }

    void heard_nodes(const std::string& nick, const std::vector<Ms>& nodes, Fate fate) {
        static const std::map<Fate, std::string> marks = {{Fate::Fired, "符合时间节点"},
                                                          {Fate::Missed, "错过时间节点"},
                                                          {Fate::Unreadable, "无法读取"},
                                                          {Fate::Deferred, "暂缓时间节点"},
                                                          {Fate::Unsent, "未刷新时间节点"}};
        if (recent_.empty() || recent_.back().find(marks.at(fate)) == std::string::npos)
            return fail("nodes of 「" + nick + "」 told without their line");
        const Ms now = clock_.now_ms();
        for (const Ms node : nodes) {
            const std::string what = "「" + nick + "」 " + clock_text(node);
            if (node > now)
                return fail("node " + what + " handled before it came");
            switch (fate) {
            case Fate::Fired:
            case Fate::Missed:
            case Fate::Unreadable:
                if (++handled_[{nick, node}] > 1)
                    return fail("node " + what + " handled twice");
                if (fate == Fate::Fired && now - node > engine::kLatestCatchUpMs)
                    return fail("node " + what + " fired more than 30 minutes late");
                if (fate == Fate::Missed && now - node <= engine::kLatestCatchUpMs)
                    return fail("node " + what + " called missed within 30 minutes");
                break;
            case Fate::Deferred:
                deferred_.insert({nick, node});
                break;
            case Fate::Unsent:
                unsent_.insert({nick, node});
                break;
            }
        }
        if (fate == Fate::Fired) {
            const Row* row = plan_row(nick);
            firing_ = Firing{nick, row ? row->fields : PlanFields{}, {}};
        }
    }

    // --- what the run owes ---

    // Nodes of the minutes from `first` to `last` (minute starts) are owed by the run under way.
    void owe_minutes(Ms first, Ms last) {
        for (Ms m = first; m <= last; m += kMinute) {
            const std::size_t minute = static_cast<std::size_t>(minute_of_day(m));
            std::set<std::string> seen;
            for (const Row& row : rows_) {
                if (seen.insert(row.fields.nick).second && row.nodes.test(minute))
                    owed_.push_back({row.fields.nick, minute_of(m), row.serial});
            }
        }
    }

    // While the run waits, everything owed up to now has been handled.
    void check_owed() {
        if (!view_.refusals.empty())
            return fail("the ledger had to refuse: " + view_.refusals.front());
        if (!failure_.empty() || run_->state() != engine::RefreshRun::State::Waiting)
            return;
        const Ms now = clock_.now_ms();
        std::erase_if(owed_, [&](const Owed& owed) {
            const Row* row = plan_row(owed.nick);
            // Changed since it came due: the run may or may not have fired for it.
            if (!row || row->serial != owed.serial)
                return true;
            if (handled_.contains({owed.nick, owed.node}))
                return true;
            // The clock went back before the run got to it: due again when the clock gets there.
            if (owed.node > minute_of(now))
                return false;
            if (deferred_.contains({owed.nick, owed.node}) && now - owed.node <= 32 * kMinute)
                return false;
            fail("node 「" + owed.nick + "」 " + clock_text(owed.node) + " came due and was neither sent nor logged");
            return true;
        });
        check_counts();
    }

    void session_ended() {
        session_ = false;
        // Stopped by the site's sign-out: every node owed and not handled is named.
        if (view_.signed_out_told > told_before_) {
            for (const Owed& owed : owed_) {
                const Row* row = plan_row(owed.nick);
                if (row && row->serial == owed.serial && owed.node <= minute_of(clock_.now_ms()) &&
                    !handled_.contains({owed.nick, owed.node}) && !unsent_.contains({owed.nick, owed.node}))
                    fail("signed out, and node 「" + owed.nick + "」 " + clock_text(owed.node) + " left without a line");
            }
        }
        if (view_.signed_out_told > told_before_ + 1)
            fail("told of one sign-out more than once");
        told_before_ = view_.signed_out_told;
        owed_.clear();
        firing_.reset();
    }

    void check_counts() {
        for (const auto& [date, successes] : success_lines_) {
            const long long counted = store_.read_today_total(date);
            if (counted != successes)
                return fail(date + " counts " + std::to_string(counted) + ", the log shows " + std::to_string(successes) +
                            " successes");
        }
    }

    SimClock clock_;
    SimSite site_;
    SimView view_;
    common::Log log_;
    engine::RunTiming timing_;
    std::string database_;
    store::PlanStore store_;
    store::Database raw_;
    std::unique_ptr<engine::RefreshRun> run_;

    std::vector<Row> rows_;
    std::uint64_t serials_ = 0;
    bool session_ = false;
    int told_before_ = 0;
    std::vector<Owed> owed_;
    std::map<std::pair<std::string, Ms>, int> handled_;
    std::set<std::pair<std::string, Ms>> deferred_, unsent_;
    std::optional<Firing> firing_;
    std::map<std::string, long long> success_lines_;
    std::deque<std::string> recent_;
    long long lines_ = 0, requests_ = 0;
    std::size_t at_step_ = 0;
    std::string failure_;
};

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
    const QByteArray value = qgetenv(name);
    bool ok = false;
    const qulonglong n = value.toULongLong(&ok);
    return ok ? n : fallback;
}

// A fresh folder in memory where it can be: the run writes the database for every success.
std::unique_ptr<QTemporaryDir> scratch_folder() {
    auto in_memory = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/qicheng-sim-XXXXXX"));
    return in_memory->isValid() ? std::move(in_memory) : std::make_unique<QTemporaryDir>();
}

std::string play(std::uint64_t seed, const std::vector<Step>& steps, Simulation** kept = nullptr) {
    static std::unique_ptr<Simulation> last;
    auto folder = scratch_folder();
    last = std::make_unique<Simulation>(seed, folder->path());
    std::string failure = last->play(steps);
    if (kept)
        *kept = last.get();
    return failure;
}

// The shortest list of steps found that still fails (removing chunks while it fails, within a
// time budget).
std::vector<Step> shorten(std::uint64_t seed, std::vector<Step> steps, qint64 budget_ms) {
    QElapsedTimer spent;
    spent.start();
    std::size_t chunks = 2;
    while (steps.size() >= 2 && spent.elapsed() < budget_ms) {
        const std::size_t size = (steps.size() + chunks - 1) / chunks;
        bool shortened = false;
        for (std::size_t start = 0; start < steps.size() && spent.elapsed() < budget_ms; start += size) {
            std::vector<Step> rest(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(start));
            rest.insert(rest.end(), steps.begin() + static_cast<std::ptrdiff_t>(std::min(start + size, steps.size())),
                        steps.end());
            if (!play(seed, rest).empty()) {
                steps = std::move(rest);
                chunks = std::max<std::size_t>(chunks - 1, 2);
                shortened = true;
                break;
            }
        }
        if (!shortened) {
            if (chunks >= steps.size())
                break;
            chunks = std::min(steps.size(), chunks * 2);
        }
    }
    return steps;
}

} // namespace

class RunSimulationTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void thousands_of_days_keep_every_promise() {
        const bool long_budget = qgetenv("QICHENG_LONG_TESTS") == "1";
        const std::uint64_t first_seed =
            env_number("QICHENG_SIM_SEED", long_budget ? static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch()) : 20261213);
        const std::uint64_t runs = env_number("QICHENG_SIM_RUNS", long_budget ? 500 : 50);
        const int days = static_cast<int>(env_number("QICHENG_SIM_DAYS", long_budget ? 60 : 40));
        std::printf("simulation: QICHENG_SIM_SEED=%" PRIu64 " QICHENG_SIM_RUNS=%" PRIu64 " QICHENG_SIM_DAYS=%d\n",
                    first_seed, runs, days);
        long long requests = 0, simulated_days = 0;
        for (std::uint64_t run = 0; run < runs; ++run) {
            const std::uint64_t seed = first_seed + run;
            const std::vector<Step> steps = Scenario(seed).days(days);
            Simulation* sim = nullptr;
            const std::string failure = play(seed, steps, &sim);
            requests += sim->requests();
            simulated_days += days;
            if (failure.empty())
                continue;
            std::printf("FAILED with seed %" PRIu64 " at step %zu: %s\nlast lines of the log:\n", seed,
                        sim->failing_step(), failure.c_str());
            for (const std::string& line : sim->recent_lines())
                std::printf("  %s\n", line.c_str());
            const std::vector<Step> shortest = shorten(seed, steps, 120'000);
            std::printf("a shorter list of steps that still fails (%zu of %zu), from 3/4 07:00:\n", shortest.size(),
                        steps.size());
            for (const Step& step : shortest)
                std::printf("  %s\n", step_text(step).c_str());
            std::printf("it fails with: %s\n", play(seed, shortest, &sim).c_str());
            for (const std::string& line : sim->recent_lines())
                std::printf("  %s\n", line.c_str());
            std::printf("replay: QICHENG_SIM_SEED=%" PRIu64 " QICHENG_SIM_RUNS=1 QICHENG_SIM_DAYS=%d\n", seed, days);
            QFAIL(failure.c_str());
        }
        std::printf("simulation: %lld days, %lld refresh requests, every check held\n", simulated_days, requests);
    }
};

QTEST_GUILESS_MAIN(RunSimulationTests)
#include "run_simulation_tests.moc"
