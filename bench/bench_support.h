#pragma once
// What every benchmark here shares: process CPU time, resident memory, medians, the rows of the
// table scripts/bench collects (and how a row that measured nothing says so), the site simulator
// and a plan database to start from.

#include "common/clock.h"
#include "common/plan.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sitesim {
class Simulator;
struct RecordedRequest;
} // namespace sitesim

namespace bench {

// CPU time of the whole process (every thread), in seconds.
double process_cpu_seconds();
// Seconds on a monotonic clock.
double monotonic_seconds();
// Seconds since the epoch, the clock the simulator stamps its requests with.
double epoch_seconds();
// VmRSS of this process in kilobytes; 0 when /proc cannot be read.
long resident_kb();
// Proportional set size (each shared page counted in part, for each process that maps it) and
// resident size of this process and every process it started, directly or not, in kilobytes,
// from /proc/<pid>/smaps_rollup; `processes` counts them.
struct ProcessTreeMemory {
    long pss_kb = 0, rss_kb = 0;
    int processes = 0;
};
ProcessTreeMemory memory_of_this_process_tree();
ProcessTreeMemory memory_of_process_tree(int pid);

// What every thread of another process has done so far: its time on a CPU (from
// /proc/<pid>/task/<tid>/schedstat, in nanoseconds) and its context switches, voluntary or not.
struct ThreadCounts {
    long long cpu_ns = 0;
    long long switches = 0;
};
using ProcessCounts = std::vector<std::pair<int, ThreadCounts>>; // by thread ID
ProcessCounts counts_of(int pid);
// What the threads did between two readings; a thread that ended in between is not counted, and
// one that began counts whole.
ThreadCounts counts_between(const ProcessCounts& before, const ProcessCounts& after);
// Seconds since the kernel started this process (10 ms resolution).
double seconds_since_process_start();

// NaN for no values, so a median of nothing meets no target.
double median(std::vector<double> values);

std::string format(const char* pattern, double value);
// ": met" or ": MISSED", the verdict after a figure that has a target.
std::string verdict(bool met);

// What a measurement must show before its figure means anything. A measurement that did not
// happen (a child that failed, a window that never appeared, fewer requests than were sent)
// reads as 0 and would pass every target.
class Checks final {
public:
    // Notes `reason` unless `condition` holds; the first failed check is the one reported.
    Checks& require(bool condition, const std::string& reason);
    bool passed() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }

private:
    std::string failure_;
};

// The rows of the table scripts/bench prints, each one line on standard output:
// "ROW<TAB>figure<TAB>target<TAB>measured". A row whose checks failed shows
// "FAILED: <reason>" in place of its figure, and the benchmark ends with a non-zero status.
class Report final {
public:
    // The row with `measured` when every check held, else FAILED with the first failed check.
    void row(const std::string& figure, const std::string& target, const Checks& checks, const std::string& measured);
    void failed(const std::string& figure, const std::string& target, const std::string& reason);
    // What main() returns: 0 when every row measured what it says, else 1.
    int exit_status() const { return failed_ ? 1 : 0; }
    // Ends the process at once with exit_status(), for a benchmark that can no longer measure
    // and would otherwise take minutes to run out (failed rows are reported first). Nothing is
    // destroyed: the caller removes its temporary files before.
    [[noreturn]] void end_now() const;

private:
    bool failed_ = false;
};

// A duration from the environment (QICHENG_BENCH_SECONDS), else `fallback`.
double bench_seconds(double fallback);

// Starts the local site simulator. QICHENG_BENCH_SITE_FAULT=<answer> (close, reset, silent …,
// the answers of the simulator's `fault` knob) bends every answer of the site that way: how
// scripts/bench shows that rows which need the site say FAILED when it does not answer.
bool start_site(sitesim::Simulator& sim);

// The refresh requests the simulator has recorded, and the seconds from the first to the last.
std::vector<sitesim::RecordedRequest> refresh_requests(sitesim::Simulator& sim);
double span_seconds(const std::vector<sitesim::RecordedRequest>& requests);
// The seconds between one request's arrival and the next's.
std::vector<double> gaps_seconds(const std::vector<sitesim::RecordedRequest>& requests);
// The site's answer to a refresh that went through.
bool is_success_answer(const std::string& body);

// The same GETs as `sent` (target and header lines), on one libcurl easy handle with the
// connection kept alive: what a bare loop costs. `succeeded` counts the site's successes;
// `cpu_seconds` is the loop's own.
struct BareLoop {
    std::size_t succeeded = 0;
    double cpu_seconds = 0;
};
BareLoop bare_curl_loop(sitesim::Simulator& sim, const std::vector<sitesim::RecordedRequest>& sent);

// `count` plans named "方案<n>" written to the plan database at `file` before the program
// opens it. Every plan sends `ids` in fixed-point mode at the time nodes `times`.
bool write_plans(const std::filesystem::path& file, int count, const std::string& ids, const std::string& times);
// Two time nodes, three and four hours from now: nothing is due while a benchmark runs.
std::string hours_away();

// The real clock shifted so that it reads a chosen moment now; it can be moved again, which a
// run of several trials needs. Read on the user-interface thread only, like every clock here.
class TrialClock final : public common::Clock {
public:
    explicit TrialClock(const common::LocalTime& start) { start_at(start); }
    // A jump of the clock, told to whatever waits for a moment of it.
    void start_at(const common::LocalTime& start);
    std::int64_t now_ms() const override;
    // Seconds since the epoch at which this clock reads `moment`.
    double epoch_seconds_at(const common::LocalTime& moment) const;

private:
    std::int64_t offset_ms_ = 0;
};

} // namespace bench
