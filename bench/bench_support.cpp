/*
 * Gathers the measuring helpers the benchmarks share: clock readings in seconds, memory and
 * per-thread CPU and context-switch counts read from /proc, the simulator's refresh requests and
 * the gaps between them, and a bare libcurl loop that repeats recorded requests. Checks keeps the
 * first condition that failed, and Report::row prints either the measurement or that failure as
 * one ROW line; any failure turns the exit status to 1. Setup helpers start the simulator with an
 * optional fault knob and write a plan database. TrialClock adds a fixed offset to the system
 * clock.
 */
#include "bench_support.h"

#include "common/encoding.h"
#include "common/text.h"
#include "site-sim/simulator.h"
#include "store/plan_store.h"
#include "testsupport/clocks.h"
#include "testsupport/process_tree.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <unistd.h>

namespace bench {
namespace {

double seconds_of(clockid_t id) {
    timespec t{};
    clock_gettime(id, &t);
    // Whole seconds plus nanoseconds as a fraction, e.g. 12 s and 500000000 ns give 12.5.
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

} // namespace

double process_cpu_seconds() { return seconds_of(CLOCK_PROCESS_CPUTIME_ID); }
double monotonic_seconds() { return seconds_of(CLOCK_MONOTONIC); }
double epoch_seconds() { return seconds_of(CLOCK_REALTIME); }

namespace {

// The "Pss:" and "Rss:" lines of a process's smaps_rollup; false when it cannot be read.
bool add_memory_of(int pid, ProcessTreeMemory& memory) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    bool read = false;
    // A missing file yields no lines, so the function returns false and adds nothing.
    for (std::string line; std::getline(rollup, line);) {
        if (line.rfind("Pss:", 0) == 0) {
            // atol skips the blanks after the colon and stops at " kB", so "Pss:   1234 kB" adds
            // 1234.
            memory.pss_kb += std::atol(line.c_str() + 4);
            read = true;
        } else if (line.rfind("Rss:", 0) == 0) {
            memory.rss_kb += std::atol(line.c_str() + 4);
        }
    }
    // Only a Pss line makes this true, so a process that ended before its file was read is left
    // out of the process count.
    return read;
}

} // namespace

ProcessTreeMemory memory_of_this_process_tree() { return memory_of_process_tree(static_cast<int>(::getpid())); }

ProcessTreeMemory memory_of_process_tree(int root) {
    ProcessTreeMemory memory;
    // Each pid that testsupport::process_tree gives for `root` adds its figures, and only readable
    // ones count as processes.
    for (const int pid : testsupport::process_tree(root))
        if (add_memory_of(pid, memory))
            ++memory.processes;
    return memory;
}

ProcessCounts counts_of(int pid) {
    ProcessCounts counts;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        ThreadCounts thread;
        std::ifstream schedstat(task.path() / "schedstat");
        // The first number in schedstat is the thread's time on a CPU in nanoseconds.
        schedstat >> thread.cpu_ns;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.find("voluntary_ctxt_switches:") != std::string::npos)
                thread.switches += std::atoll(line.c_str() + line.find(':') + 1);
        // The task directory's name is the thread ID, which counts_between matches on.
        counts.emplace_back(std::atoi(task.path().filename().c_str()), thread);
    }
    return counts;
}

ThreadCounts counts_between(const ProcessCounts& before, const ProcessCounts& after) {
    ThreadCounts total;
    for (const auto& [tid, now] : after) {
        // A linear search per thread; a thread missing from `before` subtracts 0. For example, tid
        // 5 with 100 ns then 250 ns adds 150.
        const auto then = std::find_if(before.begin(), before.end(), [tid](const auto& b) { return b.first == tid; });
        total.cpu_ns += now.cpu_ns - (then == before.end() ? 0 : then->second.cpu_ns);
        total.switches += now.switches - (then == before.end() ? 0 : then->second.switches);
    }
    return total;
}

std::vector<sitesim::RecordedRequest> refresh_requests(sitesim::Simulator& sim) {
    std::vector<sitesim::RecordedRequest> requests = sim.requests();
    // Only requests whose target carries "action=refhouse" stay.
    std::erase_if(requests, [](const sitesim::RecordedRequest& r) { return r.target.find("action=refhouse") == std::string::npos; });
    // Sorted by arrival, so span_seconds and gaps_seconds see first-to-last order and get
    // non-negative differences.
    std::sort(requests.begin(), requests.end(), [](const auto& a, const auto& b) { return a.received_at < b.received_at; });
    return requests;
}

double span_seconds(const std::vector<sitesim::RecordedRequest>& requests) {
    return requests.empty() ? 0 : requests.back().received_at - requests.front().received_at;
}

std::vector<double> gaps_seconds(const std::vector<sitesim::RecordedRequest>& requests) {
    std::vector<double> gaps;
    for (std::size_t i = 1; i < requests.size(); ++i)
        gaps.push_back(requests[i].received_at - requests[i - 1].received_at);
    return gaps;
}

bool is_success_answer(const std::string& body) {
    // Built once, through common::to_gbk, and the body is searched byte for byte for it.
    static const std::string success = common::to_gbk("刷新成功");
    return body.find(success) != std::string::npos;
}

namespace {

std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* body) {
    // libcurl's write callback: a chunk is `count` items of `size` bytes, all appended to the
    // std::string passed as CURLOPT_WRITEDATA.
    static_cast<std::string*>(body)->append(data, size * count);
    // Returning the full byte count tells libcurl every byte was taken; a smaller number would end
    // the transfer with an error.
    return size * count;
}

} // namespace

BareLoop bare_curl_loop(sitesim::Simulator& sim, const std::vector<sitesim::RecordedRequest>& sent) {
    // A single easy handle for every request, so libcurl can reuse the connection between them.
    CURL* curl = curl_easy_init();
    std::string body;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    // "*" skips any proxy from the environment, so requests reach the local simulator directly.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // A site that stops answering ends the loop instead of holding it; no signal for the limit,
    // as other threads run.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    BareLoop loop;
    // The calling thread's own CPU clock, so time spent in the simulator's threads is not counted.
    const double cpu_before = seconds_of(CLOCK_THREAD_CPUTIME_ID);
    for (const sitesim::RecordedRequest& r : sent) {
        const std::string url = sim.url(r.target);
        // The same header lines as the request it repeats; curl writes Host itself.
        curl_slist* headers = nullptr;
        for (const auto& [name, value] : r.headers) {
            // The length test plus the case-insensitive match amounts to name equal to "Host" in
            // any case.
            if (name.size() == 4 && common::contains_ignore_case(name, "Host"))
                continue;
            std::string line = name;
            line.append(": ").append(value);
            headers = curl_slist_append(headers, line.c_str());
        }
        // Cleared before each request so the success test sees only this answer.
        body.clear();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        if (curl_easy_perform(curl) == CURLE_OK && is_success_answer(body))
            ++loop.succeeded;
        // The handle is detached from the list before the list is freed, so it never points at
        // freed memory.
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(headers);
    }
    loop.cpu_seconds = seconds_of(CLOCK_THREAD_CPUTIME_ID) - cpu_before;
    curl_easy_cleanup(curl);
    return loop;
}

long resident_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

double seconds_since_process_start() {
    // Field 22 of /proc/self/stat is the start time in clock ticks after boot; the command
    // name (field 2) may hold blanks, so the fields are counted from its closing parenthesis.
    std::ifstream stat_file("/proc/self/stat");
    const std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    // The text two characters after the last ')' begins at field 3 (the state).
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    // Reads fields 3 to 22 and leaves field 22 in `field`; a short file leaves the last field
    // read.
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    // Ticks to seconds: with 100 ticks per second, 12345 ticks gives 123.45 s after boot; an
    // uptime of 200 then returns 76.55.
    const double started = std::atof(field.c_str()) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::ifstream uptime_file("/proc/uptime");
    double uptime = 0;
    uptime_file >> uptime;
    return uptime - started;
}

double median(std::vector<double> values) {
    if (values.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    // For [3, 1, 2] the middle sorted value is 2; for [4, 1, 3, 2] it is (2 + 3) / 2 = 2.5.
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

std::string verdict(bool met) { return met ? ": met" : ": MISSED"; }

Checks& Checks::require(bool condition, const std::string& reason) {
    if (!condition && failure_.empty())
        failure_ = reason.empty() ? "a check failed" : reason;
    return *this;
}

void Report::row(const std::string& figure, const std::string& target, const Checks& checks, const std::string& measured) {
    if (!checks.passed()) {
        failed(figure, target, checks.failure());
        return;
    }
    std::printf("ROW\t%s\t%s\t%s\n", figure.c_str(), target.c_str(), measured.c_str());
    // Flushed at once so a reader of the pipe sees each row even if the process later ends through
    // _Exit.
    std::fflush(stdout);
}

void Report::failed(const std::string& figure, const std::string& target, const std::string& reason) {
    failed_ = true;
    std::printf("ROW\t%s\t%s\tFAILED: %s\n", figure.c_str(), target.c_str(), reason.c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "FAILED: %s: %s\n", figure.c_str(), reason.c_str());
}

void Report::end_now() const {
    std::fflush(stdout);
    std::fflush(stderr);
    // _Exit runs no destructors or atexit handlers and does not flush stdio, hence the explicit
    // flushes above.
    std::_Exit(exit_status());
}

std::string format(const char* pattern, double value) {
    char text[128];
    // `pattern` must take exactly one double; anything past 127 characters is cut off.
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

double bench_seconds(double fallback) {
    const char* text = std::getenv("QICHENG_BENCH_SECONDS");
    // An unset, non-numeric, zero or negative value gives 0 here and so falls back.
    const double value = text ? std::atof(text) : 0;
    return value > 0 ? value : fallback;
}

bool start_site(sitesim::Simulator& sim) {
    if (!sim.start())
        return false;
    const char* fault = std::getenv("QICHENG_BENCH_SITE_FAULT");
    // An unset or empty variable leaves the knob alone; otherwise the start succeeds only if the
    // knob was set.
    return !fault || !*fault || sim.set_knob("fault", fault);
}

bool write_plans(const std::filesystem::path& file, int count, const std::string& ids, const std::string& times) {
    store::PlanStore plans;
    if (!plans.open(file))
        return false;
    for (int i = 0; i < count; ++i) {
        common::Plan plan;
        plan.nick = "方案" + std::to_string(i + 1);
        plan.id = ids;
        plan.times = times;
        plan.sort = "1";
        plan.num = "1";
        plan.sort1 = "出售";
        // A node "hh:mm" plus its comma is six characters, so n nodes take 6n − 1 characters:
        // "13:00,14:00" is 11, and 11 / 6 + 1 = 2.
        plan.numall = std::to_string(times.size() / 6 + 1);
        // Stops at the first plan that cannot be saved; those saved before remain.
        if (!plans.save_plan(plan))
            return false;
    }
    return true;
}

std::string hours_away() {
    const common::LocalTime now = common::SystemClock().local_now();
    // Hours wrap past midnight: at 22:40 this gives "01:00,02:00".
    return common::hh_mm((now.hour + 3) % 24, 0) + "," + common::hh_mm((now.hour + 4) % 24, 0);
}

void TrialClock::start_at(const common::LocalTime& start) {
    const testsupport::ShiftedClock shifted(start);
    // The offset is how far the shifted clock reads from the system clock; now_ms adds it back.
    offset_ms_ = shifted.now_ms() - common::SystemClock().now_ms();
    tell_jump();
}

std::int64_t TrialClock::now_ms() const { return common::SystemClock().now_ms() + offset_ms_; }

double TrialClock::epoch_seconds_at(const common::LocalTime& moment) const {
    // Turns a reading of this clock into real epoch time: with an offset of +3600000 ms, a moment
    // that from_local maps to T ms is reached at T − 3600000 ms.
    return static_cast<double>(common::from_local(moment) - offset_ms_) / 1000.0;
}

} // namespace bench
