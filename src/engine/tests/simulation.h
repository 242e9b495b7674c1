#pragma once
// One simulated run: the real RefreshRun (its fired-node memory, the ledger below it, the
// counters, the plan store on SQLite) driven through a scenario's steps, in time of the
// simulation's own, against the simulated site; after every step and every answer it is judged
// by the model of what it owes (run_model.h). Beyond the model, the run's state is read for one
// thing only, liveness: every state but Idle, Waiting and WaitingForSignIn is left within a bound
// the simulation works out, and 停止 is heard at once when no firing is under way.

#include "run_model.h"
#include "sim_scenario.h"
#include "sim_site.h"

#include "common/log.h"
#include "engine/refresh_run.h"
#include "engine/run_view.h"
#include "store/plan_store.h"
#include "store/sqlite.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim {

// What the main window would show: here, what the checks need.
class SimView final : public engine::RunView {
public:
    void show_run_state(const std::string&) override {}
    void show_today_total(long long) override {}
    void show_plan_today(const std::string&, long long) override {}
    void show_running(bool running) override { running_shown(running); }
    void tell_signed_out() override { ++signed_out_told; }
    void tell_refused(const std::string& line) override { refusals.push_back(line); }

    std::function<void(bool)> running_shown;
    int signed_out_told = 0;
    std::vector<std::string> refusals;
};

class Simulation {
public:
    // The site's answers follow `seed`; the run's own random choices follow `run_seed`.
    Simulation(std::uint64_t seed, std::uint32_t run_seed, const QString& folder);
    ~Simulation();
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    // Empty when every check held, else what failed first.
    std::string play(const std::vector<Step>& steps);

    std::size_t failing_step() const { return at_step_; }
    // The last lines of the log, with the requests and answers among them.
    const std::deque<std::string>& recent_lines() const { return recent_; }
    const SimSite& site() const { return site_; }

private:
    void fail(const std::string& what);
    void note(const std::string& line);

    void apply(const Step& step);
    void stop();
    void set_wall(Ms to);
    void save(const PlanFields& plan);
    void insert_raw(const PlanFields& plan);

    void advance(Ms ms, bool until_firing = false);
    std::optional<Ms> next_moment(Ms end) const;
    void pass_to(Ms steady);
    void settle();
    void look();
    void check_state_bound();
    Ms state_bound(engine::RefreshRun::State state) const;
    void check_day_count(const std::string& date);

    SimClock clock_;
    SimSite site_;
    SimView view_;
    common::Log log_;
    RunModel model_;
    store::PlanStore store_;
    store::Database raw_;
    std::unique_ptr<engine::RefreshRun> run_;

    // The longest random delay set so far: a firing under way may have drawn it.
    Ms longest_delay_ = 0;
    long long events_ = 0;
    // The state last seen, and since when: since it was first seen in, or since the firing or
    // the read it is in now began.
    engine::RefreshRun::State seen_state_ = engine::RefreshRun::State::Idle;
    Ms state_since_ = 0;
    std::optional<std::string> success_on_;
    std::deque<std::string> recent_;
    std::size_t at_step_ = 0;
    std::string failure_;
};

} // namespace sim
