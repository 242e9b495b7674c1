/*
 * Maps each alert kind to its name and back through one table, and builds the key that decides
 * which alerts merge.
 */
#include "alerts/alert.h"

namespace alerts {

namespace {

struct Named {
    AlertKind kind;
    std::string_view name;
};

constexpr std::array<Named, 7> kNames = {{
    {AlertKind::signed_out, "signed_out"},
    {AlertKind::resumed, "resumed"},
    {AlertKind::power_off_soon, "power_off_soon"},
    {AlertKind::repeated_site_message, "repeated_site_message"},
    {AlertKind::missed_nodes, "missed_nodes"},
    {AlertKind::daily_summary, "daily_summary"},
    {AlertKind::test, "test"},
}};

} // namespace

std::string_view kind_name(AlertKind kind) {
    for (const Named& named : kNames)
        if (named.kind == kind)
            return named.name;
    // Every kind is in kNames, so this fallback is met only by a value outside the enum.
    return "test";
}

std::optional<AlertKind> kind_named(std::string_view name) {
    for (const Named& named : kNames)
        if (named.name == name)
            return named.kind;
    return std::nullopt;
}

// With a merge key, alerts of one kind merge whatever their words: missed_nodes with key k gives
// "missed_nodes\nk".
std::string Alert::key() const {
    if (!merge_key.empty())
        return std::string(kind_name(kind)) + '\n' + merge_key;
    return std::string(kind_name(kind)) + '\n' + title + '\n' + text;
}

} // namespace alerts
