// Start-up and memory of the wired program (its own clock, no power-off).
//
//   startup_bench           runs itself five times each way and prints the medians
//   startup_bench --once    one start: seconds from process start to the main window's first
//                           expose, resident memory then, and after 100,000 log lines and
//                           100,000 fired keys
//   startup_bench --bare    one start of a bare Qt window, the baseline
//
// Run with QT_QPA_PLATFORM=offscreen and QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu".

#include "bench_support.h"

#include "app/program.h"
#include "common/wait.h"
#include "engine/fired_nodes.h"
#include "mainwin/operation_log.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

namespace {

constexpr int kRuns = 5;
constexpr int kLines = 100'000;
constexpr int kKeys = 100'000;

// Notes the first expose of the window it watches.
class ExposeWatch final : public QObject {
public:
    std::optional<double> at;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && !at)
            at = bench::seconds_since_process_start();
        return QObject::eventFilter(watched, event);
    }
};

// Seconds from process start to the window's first expose; nothing when it never came.
std::optional<double> wait_for_expose(QWidget& window) {
    ExposeWatch watch;
    window.show();
    window.windowHandle()->installEventFilter(&watch);
    const double give_up = bench::monotonic_seconds() + 30;
    while (!watch.at && bench::monotonic_seconds() < give_up)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return watch.at;
}

// A child's numbers go to standard output as "name=value" fields; one without "exposed=1"
// never showed its window.
int bare() {
    QWidget window;
    window.resize(880, 520);
    const std::optional<double> startup = wait_for_expose(window);
    std::printf("exposed=%d startup=%.3f\n", startup ? 1 : 0, startup.value_or(0));
    return startup ? 0 : 1;
}

int once(const QTemporaryDir& home) {
    const std::filesystem::path data = std::filesystem::path(home.path().toStdString()) / "data";
    std::filesystem::create_directories(data);
    const common::SystemClock clock;
    app::Program program(data, {.clock = clock});
    if (!program.ready())
        return 1;
    const std::optional<double> startup = wait_for_expose(program.window());
    if (!startup) {
        std::printf("exposed=0\n");
        return 1;
    }
    // The plan list is read and the browser profile settles right after the first showing.
    common::paced_wait(1000);
    const long rss_start = bench::resident_kb();

    common::Log& log = program.log();
    const auto append_lines = [&log] {
        for (int i = 0; i < kLines; ++i) {
            log.append("方案" + std::to_string(i % 1000) + " " + std::to_string(10001 + i) + "  成功");
            if (i % 1000 == 0)
                QCoreApplication::processEvents();
        }
    };
    append_lines();
    common::Plan plan;
    plan.times = "08:05";
    const common::LocalTime now{.year = 2024, .month = 3, .day = 5, .hour = 8, .minute = 5};
    // The run's memory of fired nodes, as large as a day of 100,000 plans makes it.
    engine::FiredNodes fired;
    for (int i = 0; i < kKeys; ++i) {
        plan.nick = "方案" + std::to_string(i);
        fired.remember(plan.nick, now, now);
    }
    common::paced_wait(500);
    const long rss_after = bench::resident_kb();
    // As many lines again: a bounded log holds its size.
    append_lines();
    common::paced_wait(500);
    const long rss_again = bench::resident_kb();
    const auto* box = program.window().findChild<QPlainTextEdit*>(QStringLiteral("编辑框记录"));
    std::printf("exposed=1 startup=%.3f rss_start=%ld rss_after=%ld rss_again=%ld log_lines=%d keys=%zu\n", *startup,
                rss_start, rss_after, rss_again, box ? box->blockCount() : -1, fired.size());
    return 0;
}

// One child's numbers by name, and why it did not measure when it did not.
struct ChildRun {
    std::map<std::string, double> values;
    std::string failure;
    double operator[](const std::string& name) const {
        const auto found = values.find(name);
        return found == values.end() ? 0 : found->second;
    }
};

// Runs this program with `flag` and reads the numbers it printed.
ChildRun run_child(const char* self, const char* flag) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QString::fromLocal8Bit(self), {QString::fromLatin1(flag)});
    ChildRun run;
    if (!child.waitForFinished(120'000)) {
        child.kill();
        child.waitForFinished();
        run.failure = std::string(flag) + " did not end within 120 s";
    } else if (child.exitStatus() != QProcess::NormalExit) {
        run.failure = std::string(flag) + " crashed";
    } else if (child.exitCode() != 0) {
        run.failure = std::string(flag) + " ended with status " + std::to_string(child.exitCode());
    }
    for (const QByteArray& field : child.readAllStandardOutput().simplified().split(' ')) {
        const qsizetype eq = field.indexOf('=');
        if (eq > 0)
            run.values[field.left(eq).toStdString()] = field.mid(eq + 1).toDouble();
    }
    if (run.failure.empty() && run["exposed"] != 1)
        run.failure = std::string(flag) + ": the window never appeared";
    return run;
}

} // namespace

int main(int argc, char* argv[]) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--once" || mode == "--bare") {
        QTemporaryDir home;
        QApplication app(argc, argv);
        return mode == "--once" ? once(home) : bare();
    }
    QCoreApplication app(argc, argv);
    std::vector<double> startup, bare_startup, growth;
    double rss_start = 0, rss_after = 0, rss_again = 0, lines = 0;
    bench::Checks startup_checks, memory_checks;
    for (int i = 0; i < kRuns; ++i) {
        // Side by side, so both see the same load on the machine.
        const ChildRun bare_run = run_child(argv[0], "--bare");
        const ChildRun run = run_child(argv[0], "--once");
        startup_checks.require(bare_run.failure.empty(), bare_run.failure).require(run.failure.empty(), run.failure);
        memory_checks.require(run.failure.empty(), run.failure)
            .require(run["rss_start"] > 0 && run["rss_after"] > 0 && run["rss_again"] > 0, "no resident memory read")
            .require(run["keys"] == kKeys, bench::format("%.0f fired keys held", run["keys"]) + " of " + std::to_string(kKeys))
            .require(run["log_lines"] == mainwin::OperationLog::kMaxLines,
                     bench::format("the log holds %.0f lines", run["log_lines"]) + ", not its bound of " +
                         std::to_string(mainwin::OperationLog::kMaxLines));
        if (!run.failure.empty() || !bare_run.failure.empty())
            break;
        bare_startup.push_back(bare_run["startup"]);
        startup.push_back(run["startup"]);
        growth.push_back((run["rss_after"] - run["rss_start"]) / 1024);
        rss_start = run["rss_start"] / 1024;
        rss_after = run["rss_after"] / 1024;
        rss_again = run["rss_again"] / 1024;
        lines = run["log_lines"];
    }
    const double s = bench::median(startup);
    const double g = bench::median(growth);
    std::fprintf(stderr, "start-up: median %.0f ms (bare Qt window %.0f ms); memory %.0f MB, then %.0f MB (log %.0f lines)\n",
                 s * 1000, bench::median(bare_startup) * 1000, rss_start, rss_after, lines);
    bench::Report report;
    report.row("start-up to the main window shown", "< 1.5 s", startup_checks,
               bench::format("median %.2f s", s) + bench::format(" (bare Qt window %.2f s)", bench::median(bare_startup)) +
                   bench::verdict(s < 1.5));
    report.row("memory after 100,000 log lines and fired keys", "<= +50 MB", memory_checks,
               bench::format("+%.0f MB", g) + bench::format(" (%.0f MB", rss_start) +
                   bench::format(" -> %.0f MB", rss_after) + bench::format(", %.0f MB after 100,000 more lines", rss_again) +
                   bench::format("; the log holds %.0f lines)", lines) + bench::verdict(g <= 50));
    return report.exit_status();
}
