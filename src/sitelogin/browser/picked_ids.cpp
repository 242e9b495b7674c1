/*
 * Keeps picked listing IDs in a vector in first-pick order; add refuses duplicates, empty IDs and
 * IDs holding a comma, so text() can follow each entry with a comma.
 */
#include "sitelogin/browser/picked_ids.h"

#include <algorithm>

namespace sitelogin::browser {

bool PickedIds::holds(std::string_view id) const { return std::find(ids_.begin(), ids_.end(), id) != ids_.end(); }

void PickedIds::add(std::string_view id) {
    if (id.empty() || id.find(',') != std::string_view::npos || holds(id))
        return;
    ids_.emplace_back(id);
}

// Erases every equal entry, though add lets in at most one of each.
void PickedIds::remove(std::string_view id) { std::erase(ids_, id); }

std::string PickedIds::text() const {
    std::string text;
    for (const std::string& id : ids_) {
        text += id;
        text += ',';
    }
    return text;
}

} // namespace sitelogin::browser
