/*
 * A sweep calls begin_sweep, then next_visit to skip rows, needs_lookup and saw for each visited
 * row, and end_sweep. Only a whole sweep that began while learning, with no change of outlook
 * since, rebuilds due_rows_.
 */
#include "engine/sweep_memory.h"

#include <algorithm>

namespace engine {

void SweepMemory::begin_sweep(int rows, const Outlook& outlook) {
    // A negative count gives zero rows. Any change of count forgets both names and due rows.
    const auto count = static_cast<std::size_t>(std::max(rows, 0));
    if (rows_.size() != count) {
        rows_.resize(count);
        names_known_ = due_rows_known_ = false;
    }
    look(outlook);
    learning_ = !names_known_ || !due_rows_known_;
}

void SweepMemory::look(const Outlook& outlook) {
    // seen_ starts with minute -1, so the first look always marks every row due.
    if (outlook.plans_version != seen_.plans_version || outlook.minute_start_ms != seen_.minute_start_ms) {
        for (Row& row : rows_)
            row.node_this_minute = true;
        due_rows_known_ = false;
        // The sweep began under an older outlook, so its end must not claim to know the rows.
        learning_ = false;
    }
    if (outlook.list_version != seen_.list_version) {
        names_known_ = false;
        learning_ = false;
    }
    seen_ = outlook;
}

int SweepMemory::next_visit(int row) const {
    const int rows = static_cast<int>(rows_.size());
    if (row >= rows)
        return rows;
    if (!names_known_ || !due_rows_known_)
        return row;
    // With due_rows_ {2, 7}, row 3 gives 7 and row 8 gives the row count.
    const auto next = std::lower_bound(due_rows_.begin(), due_rows_.end(), row);
    return next == due_rows_.end() ? rows : *next;
}

bool SweepMemory::needs_lookup(int row, const std::string& name) const {
    const Row& seen = rows_[static_cast<std::size_t>(row)];
    return seen.node_this_minute || seen.name != name;
}

void SweepMemory::saw(int row, std::string name, bool node_this_minute) {
    Row& seen = rows_[static_cast<std::size_t>(row)];
    seen.name = std::move(name);
    // A row whose due flag flips makes due_rows_ stale until a whole learning sweep.
    if (seen.node_this_minute != node_this_minute)
        due_rows_known_ = false;
    seen.node_this_minute = node_this_minute;
}

void SweepMemory::end_sweep(bool whole) {
    if (!whole || !learning_)
        return;
    names_known_ = true;
    due_rows_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].node_this_minute)
            due_rows_.push_back(static_cast<int>(i));
    due_rows_known_ = true;
}

} // namespace engine
