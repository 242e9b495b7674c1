// The built program measured from outside, as it runs on an agent's desktop: the executable on
// an X server of its own (Xvfb with openbox) against the site simulator, its threads' CPU time
// and context switches read from /proc/<pid>/task, its memory from smaps_rollup.
//
// Refreshes: one plan of 1,000 listings, due every minute; 开始操作 clicked with the program
// settled, and the measurement ends when the database holds the 1,000th success. Beside it, a
// bare libcurl loop (one easy handle) sends the same GETs to the same simulator.
// Idle: 1,000 plans of three listings whose nodes are hours away, the run started by autorun,
// the main window shown, then hidden with Alt+A.

#include "bench_support.h"
#include "desktop_program.h"

#include "common/clock.h"
#include "common/text.h"
#include "site-sim/simulator.h"
#include "store/plan_store.h"
#include "store/settings.h"
#include "testsupport/x11_display.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kRefreshes = 1000;
constexpr int kRounds = 7;
const std::string kRefreshPath = "/Magent/House/HouseListAction.aspx";

void sleep_ms(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

std::string every_minute() {
    std::string times;
    for (int minute = 0; minute < 24 * 60; ++minute)
        times += (times.empty() ? "" : ",") + common::hh_mm(minute / 60, minute % 60);
    return times;
}

// One firing of the plan of 1,000 listings, measured from outside.
struct Firing {
    bench::ThreadCounts program;
    std::vector<sitesim::RecordedRequest> requests;
    std::string failure;
};

Firing fire_once(const QString& display, sitesim::Simulator& sim) {
    Firing firing;
    bench::DataFolder folder;
    std::string ids = "10001";
    for (int i = 1; i < kRefreshes; ++i)
        ids += "," + std::to_string(10001 + i);
    if (!folder.make(sim, 1, ids, every_minute(), false)) {
        firing.failure = "cannot write the data folder";
        return firing;
    }
    bench::DesktopProgram program(display, folder);
    if (!program.shown()) {
        firing.failure = "the main window did not appear";
        return firing;
    }
    // Settled: the plan list read, the first paint done.
    sleep_ms(2000);
    store::PlanStore counts;
    if (!counts.open(folder.data / "data.db")) {
        firing.failure = "cannot read the day's count";
        return firing;
    }
    sim.clear_requests();
    const bench::ProcessCounts before = bench::counts_of(program.pid());
    if (!program.click(252, 416)) {
        firing.failure = "开始操作 could not be clicked";
        return firing;
    }
    const double give_up = bench::monotonic_seconds() + 120;
    long long counted = 0;
    while ((counted = counts.read_today_total(common::date_text(common::SystemClock().local_now()))) < kRefreshes &&
           bench::monotonic_seconds() < give_up && program.running())
        sleep_ms(2);
    // What the program does after the last count (the last lines into the log, painting) is part
    // of the refreshes' cost: the measurement ends once it has gone quiet.
    sleep_ms(600);
    firing.program = bench::counts_between(before, bench::counts_of(program.pid()));
    firing.requests = bench::refresh_requests(sim);
    // A firing longer than its minute is followed by the next minute's, which is not measured.
    if (firing.requests.size() > static_cast<std::size_t>(kRefreshes))
        firing.requests.resize(kRefreshes);
    if (counted < kRefreshes)
        firing.failure = std::to_string(counted) + " refreshes counted of " + std::to_string(kRefreshes);
    return firing;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    bench::Report report;
    const std::string cpu_row = "1,000 refreshes, run CPU (all threads) : bare libcurl CPU";
    const std::string slow_row = "1,000 refreshes at 20 ms site latency, run : bare libcurl (wall)";
    const std::string latency_row = "added latency per refresh on loopback, median (µs)";
    const std::string hidden_row = "idle wake-ups, 1,000 plans, none due, hidden (per minute)";
    const std::string shown_row = "idle wake-ups, 1,000 plans, none due, shown (per second)";
    const std::string memory_row = "memory, 1,000 plans running (PSS, MB)";
    const std::string keep_alive_row = "idle wake-ups, hidden, sign-in checked every 20 minutes (per minute)";

    testsupport::OwnX11Display desktop(true);
    sitesim::Simulator sim;
    if (!desktop.ok() || !bench::start_site(sim) || !sim.set_knob("require_login", "0")) {
        for (const std::string& row : {cpu_row, slow_row, latency_row, hidden_row, shown_row, memory_row, keep_alive_row})
            report.failed(row, "-", "the X server or the site simulator did not start");
        return report.exit_status();
    }

    // Loopback: CPU of every thread of the program against the bare loop's, and what the program
    // adds to the time between two requests.
    {
        bench::Checks checks;
        // Each round's program against the bare loop right after it, so both see the machine alike.
        std::vector<double> run_cpu, bare_cpu, ratios, run_gaps, bare_gaps;
        for (int round = 0; round < kRounds && checks.passed(); ++round) {
            const Firing firing = fire_once(desktop.name(), sim);
            checks.require(firing.failure.empty(), "round " + std::to_string(round + 1) + ": " + firing.failure)
                .require(firing.requests.size() == static_cast<std::size_t>(kRefreshes),
                         std::to_string(firing.requests.size()) + " refresh requests reached the site");
            if (!checks.passed())
                break;
            sim.clear_requests();
            const bench::BareLoop bare = bench::bare_curl_loop(sim, firing.requests);
            const auto bare_requests = bench::refresh_requests(sim);
            checks.require(bare.succeeded == firing.requests.size() && bare_requests.size() == firing.requests.size(),
                           "bare libcurl: " + std::to_string(bare.succeeded) + " successes");
            run_cpu.push_back(static_cast<double>(firing.program.cpu_ns) / 1e9);
            bare_cpu.push_back(bare.cpu_seconds);
            if (bare.cpu_seconds > 0)
                ratios.push_back(run_cpu.back() / bare.cpu_seconds);
            for (double gap : bench::gaps_seconds(firing.requests))
                run_gaps.push_back(gap);
            for (double gap : bench::gaps_seconds(bare_requests))
                bare_gaps.push_back(gap);
            std::fprintf(stderr, "round %d: program CPU %.3f s (%lld switches), bare libcurl CPU %.3f s\n", round + 1,
                         run_cpu.back(), firing.program.switches, bare_cpu.back());
        }
        const double ratio = bench::median(ratios);
        report.row(cpu_row, "<= 3.0", checks,
                   bench::format("%.2f", ratio) + bench::format(" (%.3f ms", bench::median(run_cpu)) +
                       bench::format(" : %.3f ms per refresh", bench::median(bare_cpu)) +
                       bench::format("; ratio the median of %.0f rounds)", kRounds) + bench::verdict(ratio <= 3.0));
        const double added_us = (bench::median(run_gaps) - bench::median(bare_gaps)) * 1e6;
        report.row(latency_row, "<= 100", checks,
                   bench::format("%.0f µs", added_us) + bench::format(" (%.0f µs", bench::median(run_gaps) * 1e6) +
                       bench::format(" : %.0f µs between two requests)", bench::median(bare_gaps) * 1e6) +
                       bench::verdict(added_us <= 100));
    }

    // A site that takes 20 ms for every refresh: the run's wall time against the bare loop's.
    {
        bench::Checks checks;
        checks.require(sim.set_knob("fault_path", kRefreshPath) && sim.set_knob("delay_ms", "20"),
                       "the simulator's delay could not be set");
        const Firing firing = checks.passed() ? fire_once(desktop.name(), sim) : Firing{};
        checks.require(firing.failure.empty(), firing.failure)
            .require(firing.requests.size() == static_cast<std::size_t>(kRefreshes),
                     std::to_string(firing.requests.size()) + " refresh requests reached the site");
        double ratio = 0;
        if (checks.passed()) {
            sim.clear_requests();
            const bench::BareLoop bare = bench::bare_curl_loop(sim, firing.requests);
            const auto bare_requests = bench::refresh_requests(sim);
            checks.require(bare.succeeded == firing.requests.size(), "bare libcurl: " + std::to_string(bare.succeeded) + " successes");
            ratio = bench::span_seconds(firing.requests) / bench::span_seconds(bare_requests);
            report.row(slow_row, "<= 1.02", checks,
                       bench::format("%.3f", ratio) + bench::format(" (%.2f s", bench::span_seconds(firing.requests)) +
                           bench::format(" : %.2f s)", bench::span_seconds(bare_requests)) + bench::verdict(ratio <= 1.02));
        } else {
            report.row(slow_row, "<= 1.02", checks, "");
        }
        sim.set_knob("fault_path", "");
        sim.set_knob("delay_ms", "0");
    }

    // Idle: a thousand plans, none due, the run started by autorun.
    double hidden_per_minute = 0;
    {
        bench::Checks checks;
        bench::DataFolder folder;
        checks.require(folder.make(sim, 1000, "10001,10002,10003", bench::hours_away(), true), "cannot write the data folder");
        sim.clear_requests();
        bench::DesktopProgram program(desktop.name(), folder);
        checks.require(program.shown(), "the main window did not appear");
        // Settled: the list read, the agent ID read by the run, which then sleeps.
        sleep_ms(5000);
        checks.require(!sim.requests().empty(), "the run did not start (no agent ID read)");
        const bench::ProcessTreeMemory memory = bench::memory_of_process_tree(program.pid());
        const double shown_seconds = bench::bench_seconds(20);
        const bench::ProcessCounts shown_before = bench::counts_of(program.pid());
        sleep_ms(static_cast<int>(shown_seconds * 1000));
        const bench::ThreadCounts shown = bench::counts_between(shown_before, bench::counts_of(program.pid()));
        const double per_second = static_cast<double>(shown.switches) / shown_seconds;
        report.row(shown_row, "<= 2", checks,
                   bench::format("%.2f", per_second) + bench::format(" (%.0f context switches", static_cast<double>(shown.switches)) +
                       bench::format(" in %.0f s)", shown_seconds) + bench::verdict(per_second <= 2));
        report.row(memory_row, "<= 80", checks,
                   bench::format("%.0f MB", static_cast<double>(memory.pss_kb) / 1024) +
                       bench::format(" (resident %.0f MB", static_cast<double>(memory.rss_kb) / 1024) +
                       bench::format(", %.0f process)", memory.processes) + bench::verdict(memory.pss_kb <= 80 * 1024));

        bench::Checks hidden_checks = checks;
        hidden_checks.require(program.press_keys(QStringLiteral("alt+a")), "Alt+A could not be pressed");
        sleep_ms(2000);
        hidden_checks.require(!program.visible(), "Alt+A did not hide the main window");
        const double hidden_seconds = bench::bench_seconds(120);
        const bench::ProcessCounts hidden_before = bench::counts_of(program.pid());
        sleep_ms(static_cast<int>(hidden_seconds * 1000));
        const bench::ThreadCounts hidden = bench::counts_between(hidden_before, bench::counts_of(program.pid()));
        hidden_checks.require(program.running(), "the program ended");
        const double per_minute = static_cast<double>(hidden.switches) * 60 / hidden_seconds;
        hidden_per_minute = per_minute;
        report.row(hidden_row, "<= 2", hidden_checks,
                   bench::format("%.1f", per_minute) + bench::format(" (%.0f context switches", static_cast<double>(hidden.switches)) +
                       bench::format(" in %.0f s)", hidden_seconds) + bench::verdict(per_minute <= 2));

    }

    // The keep-alive's checks of the sign-in, hidden, in a program of its own once the one above
    // has gone (two programs would fight over Alt+A). One a minute here, to count what one costs;
    // at the default of one every 20 minutes a check costs a twentieth of that a minute.
    {
        bench::Checks keep_alive_checks;
        bench::DataFolder checking;
        keep_alive_checks.require(checking.make(sim, 1000, "10001,10002,10003", bench::hours_away(), true) &&
                                      store::SettingsFile(checking.data / "pz.ini").write("运行", "keepalive", "1"),
                                  "cannot write the data folder");
        bench::DesktopProgram checked(desktop.name(), checking);
        keep_alive_checks.require(checked.shown(), "the main window did not appear");
        sleep_ms(5000);
        keep_alive_checks.require(checked.press_keys(QStringLiteral("alt+a")), "Alt+A could not be pressed");
        // Settled as the other program was before its hidden minutes were counted.
        sleep_ms(20000);
        keep_alive_checks.require(!checked.visible(), "Alt+A did not hide the main window");
        sim.clear_requests();
        const double checking_seconds = std::max(180.0, bench::bench_seconds(180));
        const bench::ProcessCounts checking_before = bench::counts_of(checked.pid());
        sleep_ms(static_cast<int>(checking_seconds * 1000));
        const bench::ThreadCounts with_checks = bench::counts_between(checking_before, bench::counts_of(checked.pid()));
        const auto checks_made = static_cast<double>(sim.requests().size());
        keep_alive_checks.require(checks_made >= 2, bench::format("%.0f checks of the sign-in in 3 minutes", checks_made));
        const double idle_switches = hidden_per_minute * checking_seconds / 60;
        const double per_check = checks_made > 0 ? std::max(0.0, static_cast<double>(with_checks.switches) - idle_switches) / checks_made : 0;
        const double every_20 = hidden_per_minute + per_check / 20;
        report.row(keep_alive_row, "<= 2", keep_alive_checks,
                   bench::format("%.1f", every_20) + bench::format(" (a check costs %.1f wake-ups", per_check) +
                       bench::format("; %.0f checks", checks_made) + bench::format(" in %.0f s at one a minute)", checking_seconds) +
                       bench::verdict(every_20 <= 2));
    }
    return report.exit_status();
}
