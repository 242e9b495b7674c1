/*
 * Appends the picked IDs to the box's own after a comma, splits the joined text with
 * common::listing_ids, and keeps only each ID's first occurrence, joined by commas.
 */
#include "editor/id_merge.h"

#include "common/text.h"

#include <unordered_set>

namespace editor {

std::string merge_ids(std::string_view own, std::string_view picked) {
    std::string joined(own);
    joined += ',';
    joined += picked;

    std::string merged;
    std::unordered_set<std::string> seen;
    for (std::string& id : common::listing_ids(joined)) {
        if (seen.contains(id))
            continue;
        if (!merged.empty())
            merged += ',';
        merged += id;
        seen.insert(std::move(id));
    }
    return merged;
}

} // namespace editor
