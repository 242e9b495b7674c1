#include "engine/selection.h"

#include "common/text.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace engine {
namespace {

// The IDs of a batch joined by ",".
class Batch final {
public:
    void append(const std::string& id) {
        if (size_ > 0)
            text_ += ',';
        text_ += id;
        ++size_;
    }
    long long size() const { return size_; }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
    long long size_ = 0;
};

// Positions past the end take the first ID again, not the next one in turn.
void append_from_start(Batch& batch, const std::vector<std::string>& ids, long long count) {
    for (long long k = 0; k < count; ++k)
        batch.append(k < static_cast<long long>(ids.size()) ? ids[static_cast<std::size_t>(k)] : ids.front());
}

} // namespace

std::string select_ids(const common::Plan& plan) {
    if (plan.mode() != common::PlanMode::FixedPoint && plan.mode() != common::PlanMode::BatchRotation)
        return {};
    const std::vector<std::string> ids = common::listing_ids(plan.id);
    if (plan.mode() == common::PlanMode::FixedPoint) {
        Batch all;
        append_from_start(all, ids, static_cast<long long>(ids.size()));
        return all.take();
    }
    if (ids.empty())
        return {};
    const long long limit = std::max<long long>(kMaxBatchRepeats, static_cast<long long>(ids.size()));
    // A size below zero selects as a size of 0 does.
    const long long size = std::clamp(common::text_to_int(plan.num), 0LL, limit);

    Batch batch;
    if (plan.progress.empty()) {
        append_from_start(batch, ids, size);
        return batch.take();
    }
    // Every copy of the progress ID is skipped; appending starts after the first one. A progress
    // stored while blanks around IDs still went out finds its ID.
    const std::string progress = common::trim_spaces(plan.progress);
    bool seen = false;
    for (const std::string& id : ids) {
        if (id == progress) {
            seen = true;
            continue;
        }
        if (seen)
            batch.append(id);
        if (batch.size() > 0 && batch.size() >= size)
            break;
    }
    // Also when the progress ID is no longer in the list: the batch is then taken from the start.
    append_from_start(batch, ids, size - batch.size());
    return batch.take();
}

std::string progress_of(const std::string& selection) {
    std::string_view v = selection;
    if (v.find('#') == std::string_view::npos) {
        const std::size_t comma = v.rfind(',');
        return std::string(comma == std::string_view::npos ? v : v.substr(comma + 1));
    }
    // An ID holding "#" cuts the walk short there: each step keeps the text after the first
    // comma up to the next "#".
    while (true) {
        const std::size_t comma = v.find(',');
        if (comma == std::string_view::npos)
            return std::string(v);
        v.remove_prefix(comma + 1);
        v = v.substr(0, v.find('#'));
    }
}

} // namespace engine
