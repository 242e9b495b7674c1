// What the run loop's sweeps cost while nothing is due: the main window (offscreen) with a real
// plan database of 10 to 10,000 plans, none of them due, in one-second slices:
//   the sweeps     the CPU time the run loop spends in its sweeps (the pauses between them left
//                  out), over wall time: the row's figure;
//   beside it, the whole process's CPU time over wall time, in alternating rounds:
//   sweeping       the run loop, a sweep and a 200 ms pause after the other;
//   pauses alone   the same window waiting 200 ms at a time through the same wait helper, as the
//                  run loop does between sweeps, without sweeping;
//   idle           the same window doing nothing.
// Each figure is the median of its slices: this machine bills the interrupts it serves and the
// host's pauses of the virtual CPU to whichever thread is on it, which only ever adds (now and
// then a slice costs ten times the others).
//
//   QT_QPA_PLATFORM=offscreen sweep_bench [plans ...]     (QICHENG_BENCH_SECONDS, default 30)

#include "bench_support.h"

#include "common/clock.h"
#include "common/wait.h"
#include "engine/refresher.h"
#include "mainwin/main_window.h"
#include "store/plan_store.h"
#include "testsupport/clocks.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

class CountingRefresher final : public engine::Refresher {
public:
    std::string refresh_listing(const std::string&) override {
        ++calls;
        return {};
    }
    int calls = 0;
};

struct Sample {
    double wall, cpu, sweep_cpu;
    std::uint64_t sweeps;
};

Sample sample(mainwin::MainWindow& window) {
    const engine::RunLoop& loop = window.run_loop();
    return {bench::monotonic_seconds(), bench::process_cpu_seconds(), loop.sweep_cpu_seconds(), loop.sweep_count()};
}

// One-second slices of one mode, sampled from a timer that fires inside the mode's own waits;
// the first second is left out (the mode is still starting).
struct Slices {
    std::vector<double> shares, sweep_shares, sweeps_per_second, ms_per_sweep;
};

void take_slices(mainwin::MainWindow& window, int count, Slices& into, const std::function<void()>& run,
                 const std::function<void()>& end) {
    QTimer tick;
    Sample previous{};
    int taken = -1;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const Sample now = sample(window);
        if (taken >= 0) {
            const double wall = now.wall - previous.wall;
            const double sweeps = static_cast<double>(now.sweeps - previous.sweeps);
            into.shares.push_back((now.cpu - previous.cpu) / wall);
            into.sweep_shares.push_back((now.sweep_cpu - previous.sweep_cpu) / wall);
            into.sweeps_per_second.push_back(sweeps / wall);
            if (sweeps > 0)
                into.ms_per_sweep.push_back((now.sweep_cpu - previous.sweep_cpu) * 1000 / sweeps);
        }
        previous = now;
        if (++taken == count) {
            tick.stop();
            end();
        }
    });
    tick.start(1000);
    run();
}

void measure(bench::Report& report, int plans, double seconds) {
    const std::string figure = "sweep, " + std::to_string(plans) + " plans, none due";
    const std::string target = plans == 1000 ? "<= 0.1 % of a core" : "-";
    QTemporaryDir dir;
    const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / "data.db";
    // Nodes at 08:00 to 08:50; the clock stands at noon.
    if (!bench::write_plans(file, plans, "10001,10002,10003", "08:00,08:10,08:20,08:30,08:40,08:50")) {
        report.failed(figure, target, "cannot write the plans");
        return;
    }
    const testsupport::ManualClock clock({.year = 2024, .month = 3, .day = 5, .hour = 12});
    store::PlanStore store;
    CountingRefresher refresher;
    mainwin::MainWindow window({.clock = clock, .store = store, .database_file = file, .refresher = refresher});
    window.show();
    const double give_up = bench::monotonic_seconds() + 60;
    while (window.plan_row_count() < plans && bench::monotonic_seconds() < give_up)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (window.plan_row_count() != plans) {
        report.failed(figure, target, "the list shows " + std::to_string(window.plan_row_count()) + " plans");
        return;
    }

    // Rounds of two seconds each way, so both modes see the same spells of the machine.
    constexpr int kSlicesPerRound = 2;
    const int rounds = std::max(3, static_cast<int>(seconds / (2 * (kSlicesPerRound + 1))));
    Slices sweeping, pauses, idle;
    QPushButton* start = window.findChild<QPushButton*>(QStringLiteral("按钮开始操作"));
    for (int round = 0; round < rounds; ++round) {
        // The click runs the whole run inside this call, until the slices stop it.
        take_slices(window, kSlicesPerRound, sweeping, [start] { start->click(); },
                    [&window] { window.run_loop().stop(); });
        bool done = false;
        take_slices(window, kSlicesPerRound, pauses, [&done] {
            while (!done)
                common::paced_wait(200);
        }, [&done] { done = true; });
    }
    constexpr int kIdleSlices = 6;
    take_slices(window, kIdleSlices, idle, [] { common::paced_wait(1000 * (kIdleSlices + 2)); }, [] {});

    const double sweep_share = bench::median(sweeping.sweep_shares);
    const double ms_per_sweep = bench::median(sweeping.ms_per_sweep);
    const double share = bench::median(sweeping.shares);
    const double pause_share = bench::median(pauses.shares);
    const double idle_share = bench::median(idle.shares);
    const double sweeps_per_second = bench::median(sweeping.sweeps_per_second);
    std::fprintf(stderr,
                 "sweep, %d plans: the sweeps %.4f %% of a core (%.4f ms CPU per sweep, %.1f sweeps/s); the process "
                 "sweeping %.3f %%, pauses alone %.3f %%, idle %.3f %% (medians of %zu, %zu and %zu one-second slices); "
                 "%d refreshes\n",
                 plans, sweep_share * 100, ms_per_sweep, sweeps_per_second, share * 100, pause_share * 100,
                 idle_share * 100, sweeping.shares.size(), pauses.shares.size(), idle.shares.size(), refresher.calls);
    bench::Checks checks;
    checks.require(sweeping.shares.size() == static_cast<std::size_t>(rounds * kSlicesPerRound),
                   std::to_string(sweeping.shares.size()) + " slices of the run measured")
        .require(pauses.shares.size() == static_cast<std::size_t>(rounds * kSlicesPerRound) && !idle.shares.empty(),
                 "the pauses or the idle window were not measured")
        .require(sweeps_per_second > 3, bench::format("%.1f sweeps a second", sweeps_per_second))
        .require(refresher.calls == 0, std::to_string(refresher.calls) + " refreshes sent although none was due");
    report.row(figure, target, checks,
               bench::format("%.4f %% of a core", sweep_share * 100) + bench::format(" (%.4f ms CPU/sweep", ms_per_sweep) +
                   bench::format(", %.1f sweeps/s)", sweeps_per_second) +
                   bench::format("; process %.3f %% sweeping", share * 100) +
                   bench::format(", %.3f %% its pauses alone", pause_share * 100) +
                   bench::format(", %.3f %% idle", idle_share * 100) + (plans == 1000 ? bench::verdict(sweep_share <= 0.001) : ""));
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const double seconds = bench::bench_seconds(30);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {10, 100, 1000, 10000};
    bench::Report report;
    for (const int plans : sizes)
        measure(report, plans, seconds);
    return report.exit_status();
}
