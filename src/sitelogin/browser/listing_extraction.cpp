/*
 * Walks the page's check boxes once through the automation's snapshot and brings the picks in line
 * with their ticks, and formats the running count of picks for the status text.
 */
#include "sitelogin/browser/listing_extraction.h"

#include "sitelogin/browser/page/page_automation.h"
#include "sitelogin/browser/picked_ids.h"

#include <optional>

namespace sitelogin::browser {

void extract_ticked_listings(page::PageAutomation& automation, QWidget* browser, PickedIds& picks) {
    automation.attach(browser);
    const int count = automation.count_check_boxes(false);
    for (int number = 1; number <= count; ++number) {
        std::string title, name, id;
        std::optional<page::InputElement> box;
        automation.check_box_info(number, &title, &name, &id, nullptr, box);
        const std::string value = box ? box->value : std::string();
        // The number goes in as key text and is read as a 1-based position among check boxes, so
        // it names the box check_box_info just described, unless an earlier box has that number
        // text as its name, id or title.
        if (automation.is_check_box_ticked(std::to_string(number))) {
            if (name == kListingCheckBoxName)
                picks.add(value);
        } else {
            // A box that is not found gives an empty value, so the empty ID is taken out.
            picks.remove(value);
        }
    }
}

std::string picked_count_text(const PickedIds& picks) {
    return "本次累积选择 " + std::to_string(picks.count()) + " 条";
}

} // namespace sitelogin::browser
