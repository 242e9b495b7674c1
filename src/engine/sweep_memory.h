#pragma once
// What the sweeps remember of the plan list, so that a sweep with nothing due does next to
// nothing. A plan without a node in the current minute cannot fire; while the minute, the
// store's plans and the list's names stand still its row needs neither its name read, nor a
// lookup, nor a fire test, and a sweep visits only the rows whose plan has a node in the minute
// (none on most sweeps). Whatever moves on makes the next rows visited in full again.

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class SweepMemory final {
public:
    // What a sweep sees around it: the plans' version in the store, the list's version and the
    // start of the current minute.
    struct Outlook {
        std::uint64_t plans_version = 0;
        std::uint64_t list_version = 0;
        std::int64_t minute_start_ms = 0;
    };

    // A sweep over `rows` rows begins.
    void begin_sweep(int rows, const Outlook& outlook);
    // Called before each visit and after every wait: once the plans or the minute moved on,
    // every row's plan is looked at again; once the list moved on, every row's name.
    void look(const Outlook& outlook);

    // The first row at or after `row` that needs a visit; the row count when none does.
    int next_visit(int row) const;
    // Whether the plan of a visited row must be looked up: its plan may have a node in this
    // minute, or another plan took over the row.
    bool needs_lookup(int row, const std::string& name) const;
    // What the lookup found.
    void saw(int row, std::string name, bool node_this_minute);

    // The sweep ends; `whole` when it went through every row (no stop cut it short).
    void end_sweep(bool whole);

private:
    struct Row {
        std::string name;
        bool node_this_minute = true;
    };

    // Rows read under this outlook.
    Outlook seen_{0, 0, -1};
    std::vector<Row> rows_;
    // Whether every row's name is as the list shows it now, and whether `due_rows_` lists every
    // row whose plan has a node in the minute.
    bool names_known_ = false;
    bool due_rows_known_ = false;
    std::vector<int> due_rows_; // ascending
    // This sweep visits every row and nothing has moved on since it began: if it goes through
    // every row, it knows them all.
    bool learning_ = true;
};

} // namespace engine
