// 登录网站 measured from outside, as an agent meets it: the built program on an X server of its
// own (Xvfb with openbox), its main window shown, over a data folder of three plans whose nodes
// are hours away, against the site simulator with nobody signed in, so the login window opens
// on the portal's login page. That page tells the simulator when it has been drawn (knob
// shown_beacon). Memory is the proportional set size of the program and every process it
// started, directly or not, read from /proc/<pid>/smaps_rollup.
//
// Each round starts a fresh program: settled 5 s, memory before; 登录网站 clicked, and the time
// from the click to the page drawn; settled 5 s, memory with the window open; "取消" clicked,
// and memory 30 s after the window went. Then a second press in the same program, timed alike.

#include "bench_support.h"
#include "desktop_program.h"

#include "site-sim/simulator.h"
#include "testsupport/x11_display.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 5;
// The goal for the press: the figure measured when the browser was a module loaded into the
// program's own process (318 ms, median of 5 fresh programs on this machine), plus 300 ms.
constexpr double kPressGoalMs = 318 + 300;
// Where the buttons are: 登录网站 in the main window, 取消 in the login window (the bar centred
// over the browser of an 808-pixel window starts at 24).
constexpr int kLoginButton[] = {45, 416};
constexpr int kCancelButton[] = {24 + 660 + 40, -6 + 10 + 16};
const QString kLoginWindowTitle = QStringLiteral("^登录提取$");

void sleep_ms(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

double megabytes(long kb) { return static_cast<double>(kb) / 1024; }

std::string processes(double count) {
    return bench::format("%.0f", count) + (count == 1 ? " process" : " processes");
}

// When the login page told the simulator it was drawn; nullopt when it did not within a minute.
std::optional<double> page_shown_at(sitesim::Simulator& sim) {
    for (int tries = 0; tries < 600; ++tries) {
        for (const sitesim::RecordedRequest& request : sim.requests())
            if (request.path() == "/page-shown")
                return request.received_at;
        sleep_ms(100);
    }
    return std::nullopt;
}

// 登录网站 clicked in `program`: milliseconds until the login page was drawn, and the login
// window; nullopt (with `failure` said) when either did not come.
std::optional<double> press_login(const bench::DesktopProgram& program, sitesim::Simulator& sim, QString& window,
                                  std::string& failure) {
    sim.clear_requests();
    const double pressed = bench::epoch_seconds();
    if (!program.click(kLoginButton[0], kLoginButton[1])) {
        failure = "登录网站 could not be clicked";
        return std::nullopt;
    }
    const std::optional<double> shown = page_shown_at(sim);
    if (!shown) {
        failure = "the login page was not drawn within a minute";
        return std::nullopt;
    }
    window = program.find_window(kLoginWindowTitle);
    if (window.isEmpty()) {
        failure = "the login page was drawn but no window titled 登录提取 is on screen";
        return std::nullopt;
    }
    return (*shown - pressed) * 1000;
}

bool close_login(const bench::DesktopProgram& program, const QString& window) {
    if (!program.click(window, kCancelButton[0], kCancelButton[1]))
        return false;
    for (int tries = 0; tries < 100; ++tries) {
        if (program.find_window(kLoginWindowTitle).isEmpty())
            return true;
        sleep_ms(100);
    }
    return false;
}

struct Round {
    double first_ms = 0, second_ms = 0;
    bench::ProcessTreeMemory before, open, after;
    std::string failure;
};

Round measure_round(const QString& display, sitesim::Simulator& sim) {
    Round round;
    bench::DataFolder folder;
    if (!folder.make(sim, 3, "10001,10002,10003", bench::hours_away(), false)) {
        round.failure = "cannot write the data folder";
        return round;
    }
    bench::DesktopProgram program(display, folder);
    if (!program.shown()) {
        round.failure = "the main window did not appear";
        return round;
    }
    sleep_ms(5000);
    round.before = bench::memory_of_process_tree(program.pid());

    QString window;
    const std::optional<double> first = press_login(program, sim, window, round.failure);
    if (!first)
        return round;
    round.first_ms = *first;
    sleep_ms(5000);
    round.open = bench::memory_of_process_tree(program.pid());
    if (!close_login(program, window)) {
        round.failure = "取消 did not close the login window";
        return round;
    }
    sleep_ms(30000);
    round.after = bench::memory_of_process_tree(program.pid());

    const std::optional<double> second = press_login(program, sim, window, round.failure);
    if (!second)
        return round;
    round.second_ms = *second;
    if (!close_login(program, window))
        round.failure = "取消 did not close the login window the second time";
    else if (!program.running())
        round.failure = "the program ended";
    return round;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    bench::Report report;
    const std::string press_row = "登录网站 press to the portal page shown (ms)";
    const std::string open_row = "memory with the login window open, all processes (PSS, MB)";
    const std::string after_row = "memory 30 s after the login window closed, all processes (PSS, MB)";

    testsupport::OwnX11Display desktop(true);
    sitesim::Simulator sim;
    if (!desktop.ok() || !bench::start_site(sim) || !sim.set_knob("shown_beacon", "1")) {
        for (const std::string& row : {press_row, open_row, after_row})
            report.failed(row, "-", "the X server or the site simulator did not start");
        return report.exit_status();
    }

    bench::Checks checks;
    std::vector<double> first, second, before, open, after, processes_open, processes_after;
    for (int number = 1; number <= kRounds && checks.passed(); ++number) {
        const Round round = measure_round(desktop.name(), sim);
        checks.require(round.failure.empty(), "round " + std::to_string(number) + ": " + round.failure);
        if (!checks.passed())
            break;
        first.push_back(round.first_ms);
        second.push_back(round.second_ms);
        before.push_back(megabytes(round.before.pss_kb));
        open.push_back(megabytes(round.open.pss_kb));
        after.push_back(megabytes(round.after.pss_kb));
        processes_open.push_back(round.open.processes);
        processes_after.push_back(round.after.processes);
        std::fprintf(stderr,
                     "round %d: press to shown %.0f ms (second press %.0f ms); PSS before %.1f MB (%d processes), "
                     "open %.1f MB (%d), 30 s after %.1f MB (%d)\n",
                     number, round.first_ms, round.second_ms, before.back(), round.before.processes, open.back(),
                     round.open.processes, after.back(), round.after.processes);
    }
    const double press = bench::median(first);
    report.row(press_row, bench::format("<= %.0f", kPressGoalMs), checks,
               bench::format("median %.0f ms", press) + bench::format(" of %.0f fresh programs", kRounds) +
                   bench::format(" (a second press in the same program %.0f ms)", bench::median(second)) +
                   bench::verdict(press <= kPressGoalMs));
    const double opened = bench::median(open);
    report.row(open_row, "<= 257", checks,
               bench::format("%.0f MB", opened) + " (" + processes(bench::median(processes_open)) +
                   bench::format("; %.0f MB before it opened)", bench::median(before)) + bench::verdict(opened <= 257));
    const double closed = bench::median(after);
    const double limit = bench::median(before) + 10;
    report.row(after_row, "<= before + 10", checks,
               bench::format("%.0f MB", closed) + " (" + processes(bench::median(processes_after)) +
                   bench::format("; %.0f MB before it opened)", bench::median(before)) + bench::verdict(closed <= limit));
    return report.exit_status();
}
