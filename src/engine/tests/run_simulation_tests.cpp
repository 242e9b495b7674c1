// A seeded simulation of thousands of days: the real run driven through randomly made days —
// plans with odd rows, clock steps forward and back, suspends, stop and start at any moment,
// plans saved, deleted and reordered while another fires, slow, failing, silent and signed-out
// answers, reads of the agent ID that find nothing — in time of the simulation's own. Every step
// is judged by a model of what the run owes, built from what the simulation did and what its
// site answered, never from the run's state or rules (run_model.h):
//
//   - a run is active only between the steps that make it so (开始操作, a new sign-in after the
//     site's sign-out when the agent wants the run to go on) and those that end it (停止, the
//     sign-out); it shows itself running exactly then, and tells of each sign-out once;
//   - only an active run fires, for nodes of the plan as the store holds it that came due while it
//     was active, each node once, within 30 minutes or else logged as missed; the earliest node
//     first, and plans due at one minute in the store's order; every node that came due is fired,
//     missed or passed over (one waiting for the agent ID within 32 minutes) once the run is free,
//     and one the sign-out leaves is named;
//   - each firing sends exactly its plan's selection (fixed-point: every ID; batch rotation: the
//     next places as the model counts them), in order, one request at a time; a listing goes
//     again only after its first request failed or got no answer, a second later; after 停止,
//     only the firing under way finishes; nothing reaches the site outside a firing, the ledger
//     below the run never has to refuse what the run asked to send, and the run never reports a
//     fault of its own;
//   - every state but Idle, Waiting and WaitingForSignIn is left within its bound, and 停止 is
//     heard at once when no firing is under way;
//   - each day's count in the database equals the successes the site answered that day.
//
// A failing run prints its seed, the command that replays it, and a shortened list of steps that
// still fails. Environment:
//   QICHENG_SIM_SEED   the first seed (default 20261213); run i uses seed + i
//   QICHENG_SIM_RUNS   how many runs (default 50)
//   QICHENG_SIM_DAYS   days per run (default 40)
//   QICHENG_LONG_TESTS=1  a long budget: 500 runs of 60 days, seeded from the time unless set
//                         (with QTEST_FUNCTION_TIMEOUT=7200000: it takes longer than Qt Test's
//                         five minutes)

#include "sim_scenario.h"
#include "simulation.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using sim::Simulation;
using sim::Step;

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
    const QByteArray value = qgetenv(name);
    bool ok = false;
    const qulonglong n = value.toULongLong(&ok);
    return ok ? n : fallback;
}

// The run's own random choices follow the run's seed, drawn from the simulation's.
std::uint32_t run_seed_of(std::uint64_t seed) { return static_cast<std::uint32_t>(sim::mix(seed ^ 0x52554eULL)); }

// A fresh folder in memory where it can be: the run writes the database for every success.
std::unique_ptr<QTemporaryDir> scratch_folder() {
    auto in_memory = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/qicheng-sim-XXXXXX"));
    return in_memory->isValid() ? std::move(in_memory) : std::make_unique<QTemporaryDir>();
}

// Plays the steps in a fresh folder; the simulation stays for a look until the next play.
std::string play(std::uint64_t seed, const std::vector<Step>& steps, Simulation** kept = nullptr,
                 std::uint32_t run_seed = 0) {
    static std::unique_ptr<Simulation> last;
    static std::unique_ptr<QTemporaryDir> folder;
    last.reset();
    folder = scratch_folder();
    last = std::make_unique<Simulation>(seed, run_seed ? run_seed : run_seed_of(seed), folder->path());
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

void print_recent(const Simulation& sim) {
    for (const std::string& line : sim.recent_lines())
        std::printf("  %s\n", line.c_str());
}

// A week in which the run is not stopped and every firing waits a random delay first.
std::vector<Step> days_with_random_delays(std::uint64_t seed) {
    Step delays = sim::make_step(sim::Act::SetTiming);
    delays.timing.random_delay_seconds = 50;
    std::vector<Step> steps{delays};
    for (const Step& step : sim::Scenario(seed).days(7)) {
        if (step.act != sim::Act::Stop && step.act != sim::Act::SetTiming)
            steps.push_back(step);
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
            const std::vector<Step> steps = sim::Scenario(seed).days(days);
            Simulation* sim = nullptr;
            const std::string failure = play(seed, steps, &sim);
            requests += sim->site().requests();
            simulated_days += days;
            if (failure.empty())
                continue;
            std::printf("FAILED with seed %" PRIu64 " at step %zu: %s\nlast lines of the log:\n", seed,
                        sim->failing_step(), failure.c_str());
            print_recent(*sim);
            std::printf("replay: QICHENG_SIM_SEED=%" PRIu64 " QICHENG_SIM_RUNS=1 QICHENG_SIM_DAYS=%d %s %s\n", seed, days,
                        qPrintable(QCoreApplication::applicationFilePath()), "thousands_of_days_keep_every_promise");
            std::fflush(stdout);
            const std::vector<Step> shortest = shorten(seed, steps, 120'000);
            std::printf("a shorter list of steps that still fails (%zu of %zu), from 3/4 07:00:\n", shortest.size(),
                        steps.size());
            for (const Step& step : shortest)
                std::printf("  %s\n", sim::step_text(step).c_str());
            std::printf("it fails with: %s\n", play(seed, shortest, &sim).c_str());
            print_recent(*sim);
            QFAIL(failure.c_str());
        }
        std::printf("simulation: %lld days, %lld refresh requests, every check held\n", simulated_days, requests);
    }

    // The random delay is the run's only random choice, and it comes from the seed it is given:
    // one seed replays a run request for request, and another seed for the run alone moves them.
    void one_seed_replays_the_same_requests() {
        constexpr std::uint64_t seed = 20261213;
        const std::vector<Step> steps = days_with_random_delays(seed);
        Simulation* sim = nullptr;
        std::string failure = play(seed, steps, &sim);
        QVERIFY2(failure.empty(), failure.c_str());
        const std::string first = sim->site().transcript();
        QVERIFY(sim->site().requests() > 100);
        failure = play(seed, steps, &sim);
        QVERIFY2(failure.empty(), failure.c_str());
        QVERIFY(sim->site().transcript() == first);
        failure = play(seed, steps, &sim, run_seed_of(seed) + 1);
        QVERIFY2(failure.empty(), failure.c_str());
        QVERIFY(sim->site().transcript() != first);
    }
};

QTEST_GUILESS_MAIN(RunSimulationTests)
#include "run_simulation_tests.moc"
