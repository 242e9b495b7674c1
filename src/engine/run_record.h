#pragma once
// What the run has done lately, kept in a file of its own in the data folder so that it survives
// the program: the nodes that fired (of the latest days), and whether a run was active and up to
// which minute it had checked. The program reads it at start-up; it is written when a run starts
// or ends and when a firing starts, never while the run waits.
//
// The file is UTF-8 text, one fact a line:
//
//   qicheng run record 1
//   run active 2024-03-05 08:05          (or: run idle)
//   fired 2024-03-05 08:05,08:35 %E6%97%A9%E7%8F%AD
//
// the last field of a "fired" line being the plan's name, percent-encoded so that any name fits.
// A file the writer would not have written is not read at all.

#include "common/clock.h"

#include <compare>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// A minute of a local day.
struct DayMinute {
    int year = 1970, month = 1, day = 1;
    int minute = 0; // of the day, 0..1439
    auto operator<=>(const DayMinute&) const = default;

    static DayMinute of(const common::LocalTime& t);
    common::LocalTime local_time() const;
};

struct FiredNode {
    DayMinute at;
    std::string nick;
    // By day, then plan, then minute: the order of the file's lines.
    std::strong_ordering operator<=>(const FiredNode& other) const;
    bool operator==(const FiredNode&) const = default;
};

struct RunRecord {
    // A run was active (from 开始操作 until it ended or the program was quit) when this was written.
    bool active = false;
    // While active: the first minute the run had not checked for the whole of it. Every node from
    // it on has either fired (below) or been passed over.
    DayMinute unchecked_from;
    std::set<FiredNode> fired;
    bool operator==(const RunRecord&) const = default;
};

std::string encode_run_record(const RunRecord& record);
// Nothing for bytes that encode_run_record() would not have written.
std::optional<RunRecord> decode_run_record(std::string_view bytes);

// The record's file: read once, at start-up, then rewritten whole (atomically, readable by its
// owner only) whenever the run tells it something.
class RunRecordFile final {
public:
    // Reads `file` at the clock's moment `now`; an empty path keeps nothing. A file that cannot be
    // read is set aside under another name, told through `log` in one line, and the record starts
    // empty: nothing in it is trusted.
    RunRecordFile(std::filesystem::path file, const common::LocalTime& now, std::function<void(const std::string&)> log);
    RunRecordFile(const RunRecordFile&) = delete;
    RunRecordFile& operator=(const RunRecordFile&) = delete;

    // What the file held at start-up.
    const RunRecord& at_start() const { return at_start_; }

    // A firing of `nick` for `nodes` starts; the run is active and has not checked from
    // `unchecked_from` on.
    void firing_started(const std::string& nick, const std::vector<common::LocalTime>& nodes,
                        const common::LocalTime& unchecked_from, const common::LocalTime& today);
    // A run started (it has not checked from `unchecked_from` on), or ended.
    void run_started(const common::LocalTime& unchecked_from, const common::LocalTime& today);
    void run_ended(const common::LocalTime& today);
    // The program is quit the ordinary way: what it did stays, but no run was under way.
    void program_quit();

private:
    void forget_old_days(const common::LocalTime& today);
    void save();

    const std::filesystem::path file_;
    const std::function<void(const std::string&)> log_;
    RunRecord at_start_;
    RunRecord record_;
    bool save_failed_ = false;
};

} // namespace engine
