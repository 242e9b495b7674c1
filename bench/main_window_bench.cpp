// Times the main window's plan-list reload over many plans and the log over long runs and
// oversized lines, medians of five. QT_QPA_PLATFORM=offscreen main_window_bench [plans]

#include "bench_support.h"

#include "common/clock.h"
#include "common/wait.h"
#include "engine/refresher.h"
#include "mainwin/main_window.h"
#include "store/plan_store.h"
#include "testsupport/scripted_refresher.h"
#include "testsupport/window_rig.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// Lines appended in each repeat of the log timing; that repeat counts as done only when the log's
// block count has grown by exactly this many.
constexpr int kLogLines = 1'000;

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // A non-numeric argument makes atoi return 0, so no plans are saved and the reload then waits
    // for an empty list.
    const int plans = argc > 1 ? std::atoi(argv[1]) : 5000;
    QTemporaryDir dir;
    common::SystemClock clock;
    store::PlanStore store;
    testsupport::ScriptedRefresher refresher;
    // The database file lives in the temporary directory, which is deleted when main returns.
    testsupport::WindowRig rig({.clock = clock,
                                .store = store,
                                .database_file = dir.path().toStdString() + "/data.db",
                                .refresher = refresher});
    mainwin::MainWindow& window = *rig.window;
    int saved = 0;
    for (int i = 0; i < plans; ++i) {
        common::Plan plan;
        // Nicks differ by index and every other field is the same, so the count in saved shows how
        // many plans the store accepted.
        plan.nick = "方案" + std::to_string(i);
        plan.id = "1";
        plan.times = "08:00";
        plan.numall = "1";
        saved += store.save_plan(plan) ? 1 : 0;
    }
    window.show();
    // Lets the window finish showing and loading before anything is timed.
    QCoreApplication::processEvents();
    // Both widgets are looked up by object name and may be null. log_lines then gives -1 and the
    // done lambdas fail the check instead of dereferencing null.
    const auto* log = window.findChild<QPlainTextEdit*>(QStringLiteral("编辑框记录"));
    const auto log_lines = [log] { return log ? log->blockCount() : -1; };
    const auto* list = window.findChild<QTreeWidget*>(QStringLiteral("超级列表框1"));

    // Medians of five, the machine being shared: the main thread's CPU time from the start of
    // `work` until `done` holds. Lines that come close behind each other go into the log at the
    // end of a short pause; the time waited for it costs nothing and is not counted.
    constexpr int kRepeats = 5;
    // If done never holds, the two-second give_up still ends the wait. The CPU time is still
    // recorded, and the failure lands in checks rather than stopping the benchmark.
    const auto median_ms = [](bench::Checks& checks, const std::function<void()>& work, const std::function<bool()>& done,
                              const std::string& reason) {
        std::vector<double> times;
        for (int i = 0; i < kRepeats; ++i) {
            const double began = common::thread_cpu_seconds();
            work();
            const double give_up = bench::monotonic_seconds() + 2;
            while (!done() && bench::monotonic_seconds() < give_up)
                common::paced_wait(10);
            // Flushes events that are still queued so their CPU time is counted in this repeat.
            QCoreApplication::processEvents();
            times.push_back((common::thread_cpu_seconds() - began) * 1000);
            checks.require(done(), reason);
        }
        return bench::median(times);
    };
    bench::Checks reload_checks;
    reload_checks.require(window.database_open(), "the plan database did not open")
        .require(saved == plans, std::to_string(saved) + " of " + std::to_string(plans) + " plans saved");
    // Every repeat reloads the same store, so the list must still hold exactly plans rows;
    // duplicate rows would fail the check.
    const double reload = median_ms(
        reload_checks, [&] { window.reload_plan_list(); }, [&] { return list && list->topLevelItemCount() == plans; },
        "the list did not show every plan");

    bench::Checks lines_checks;
    int before = 0;
    const double lines = median_ms(
        lines_checks,
        [&] {
            // Read at the start of each repeat because the log keeps growing across the five
            // repeats.
            before = log_lines();
            for (int i = 0; i < kLogLines; ++i)
                window.append_log_line("08:05:00  方案1 101  成功\r\n");
        },
        [&] { return before > 0 && log_lines() == before + kLogLines; },
        "the log did not grow by " + std::to_string(kLogLines) + " lines");

    bench::Checks huge_checks;
    const double huge = median_ms(
        huge_checks,
        [&] {
            before = log_lines();
            // A 1,000,000-character payload plus its prefix, which must still arrive as one block.
            window.append_log_line("08:05:00  方案1 101  " + std::string(1'000'000, 'x') + "\r\n");
        },
        [&] { return before > 0 && log_lines() == before + 1; }, "the line did not reach the log");
    std::fprintf(stderr, "reload of %d plans: %.0f ms; %d log lines: %.0f ms; a log line of a megabyte: %.1f ms\n", plans,
                 reload, kLogLines, lines, huge);
    bench::Report report;
    report.row("plan list reload, " + std::to_string(plans) + " plans", "-", reload_checks,
               bench::format("median %.0f ms CPU", reload));
    report.row("log, 1,000 lines appended", "-", lines_checks, bench::format("median %.1f ms CPU", lines));
    report.row("log, one line of a megabyte", "-", huge_checks, bench::format("median %.1f ms CPU", huge));
    // The process exit status reflects all three groups of checks, not the timings printed above.
    return report.exit_status();
}
