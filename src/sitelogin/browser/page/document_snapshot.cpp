/*
 * Turns the snapshot script's JSON answer into a DocumentSnapshot and answers the finder questions
 * on it: which element a key names, a text box's value, and the inputs of one kind. from_json
 * checks the whole shape before keeping anything, numbering inputs from 0 and buttons after them
 * so each element's index is its place in the page-side list. find_input walks elements in that
 * order, with key_number letting a key name a position. set_value writes a value back through the
 * same index.
 */
#include "sitelogin/browser/page/document_snapshot.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace sitelogin::page {
namespace {

std::string text_of(const QJsonObject& object, QLatin1String key) {
    return object.value(key).toString().toStdString();
}

// One bad item rejects the whole array, and so the whole snapshot; a missing text field reads as
// an empty string.
std::optional<std::vector<InputElement>> elements_of(const QJsonValue& value, int first_index) {
    if (!value.isArray())
        return std::nullopt;
    std::vector<InputElement> elements;
    const QJsonArray array = value.toArray();
    elements.reserve(static_cast<std::size_t>(array.size()));
    for (const QJsonValue& item : array) {
        if (!item.isObject())
            return std::nullopt;
        const QJsonObject object = item.toObject();
        InputElement element;
        element.type = text_of(object, QLatin1String("type"));
        element.name = text_of(object, QLatin1String("name"));
        element.id = text_of(object, QLatin1String("id"));
        element.title = text_of(object, QLatin1String("title"));
        element.value = text_of(object, QLatin1String("value"));
        element.checked = object.value(QLatin1String("checked")).toBool();
        // Indexes carry on from first_index: with 3 inputs, the first button gets index 3.
        element.index = first_index + static_cast<int>(elements.size());
        elements.push_back(std::move(element));
    }
    return elements;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool names_key(const InputElement& element, std::string_view key) {
    return element.name == key || element.id == key || element.title == key;
}

} // namespace

// A substring search, so a type that is only part of a listed one, such as "pass", or an empty
// type, also matches.
bool type_in_list(std::string_view type, std::string_view type_list) {
    return type_list.find(type) != std::string_view::npos;
}

long long key_number(std::string_view key) {
    while (!key.empty() && is_blank(key.front()))
        key.remove_prefix(1);
    while (!key.empty() && is_blank(key.back()))
        key.remove_suffix(1);
    // from_chars takes no plus sign but would take "inf" and "nan", which are no numbers here.
    if (key.starts_with('+'))
        key.remove_prefix(1);
    // Only a sign, point or digit may lead: " 3 " gives 3, "2.9" gives 2, "-0.5" gives 0, "abc"
    // gives 0.
    if (key.empty() || !(key.front() == '-' || key.front() == '.' || (key.front() >= '0' && key.front() <= '9')))
        return 0;
    double value = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), value);
    // Trailing text such as "3a" makes the key no number, because the parse must reach the key's
    // end.
    if (error != std::errc{} || end != key.data() + key.size() || !std::isfinite(value))
        return 0;
    // No page has that many fields; a position this far out can only fail to match.
    constexpr double kFarOut = 1e15;
    return static_cast<long long>(std::trunc(std::clamp(value, -kFarOut, kFarOut)));
}

std::optional<DocumentSnapshot> DocumentSnapshot::from_json(std::string_view json) {
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // The address is not checked: when it is absent or not a string it reads as empty.
    if (!object.value(QLatin1String("title")).isString() || !object.value(QLatin1String("body")).isBool())
        return std::nullopt;
    auto inputs = elements_of(object.value(QLatin1String("inputs")), 0);
    if (!inputs)
        return std::nullopt;
    // Buttons are numbered after every input, as the script's inputs.concat(buttons) lists them.
    auto buttons = elements_of(object.value(QLatin1String("buttons")), static_cast<int>(inputs->size()));
    if (!buttons)
        return std::nullopt;

    DocumentSnapshot snapshot;
    snapshot.title_ = text_of(object, QLatin1String("title"));
    snapshot.address_ = text_of(object, QLatin1String("address"));
    snapshot.has_body_ = object.value(QLatin1String("body")).toBool();
    // Without a body there is nothing to walk, whatever the script found.
    if (snapshot.has_body_) {
        snapshot.inputs_ = std::move(*inputs);
        snapshot.buttons_ = std::move(*buttons);
    }
    return snapshot;
}

std::string DocumentSnapshot::text_box_value(std::string_view key, int skip) const {
    int position = 0;
    const InputElement* box = find_input(kTextBoxTypes, key, skip, position);
    return box ? box->value : std::string();
}

const InputElement* DocumentSnapshot::find_input(std::string_view type_list, std::string_view key, int skip,
                                                 int& position) const {
    // Key "2" gives 2; a name key such as "user" gives 0, which no position reaches because
    // positions start at 1.
    const long long wanted_position = key_number(key);
    auto search = [&](const std::vector<InputElement>& elements) -> const InputElement* {
        for (const InputElement& element : elements) {
            if (!type_in_list(element.type, type_list))
                continue;
            // The lambda captures position by reference, so the count runs on from the inputs into
            // the buttons.
            ++position;
            if (names_key(element, key)) {
                if (skip > 0) {
                    --skip;
                    continue;
                }
                return &element;
            }
            // A name match is tested first, and a skipped name match is not taken by position
            // either, even when its position equals the key.
            if (position == wanted_position)
                return &element;
        }
        return nullptr;
    };
    if (const InputElement* found = search(inputs_))
        return found;
    if (type_list.find("button") != std::string_view::npos) {
        if (const InputElement* found = search(buttons_))
            return found;
    }
    // Reset so the caller can tell a miss from a find; on a find, position holds the element's
    // count among the kind.
    position = -1;
    return nullptr;
}

// Buttons are never returned, so counts and marks built on this list leave buttons out.
std::vector<const InputElement*> DocumentSnapshot::inputs_of_kind(std::string_view type_list) const {
    std::vector<const InputElement*> found;
    for (const InputElement& element : inputs_) {
        if (type_in_list(element.type, type_list))
            found.push_back(&element);
    }
    return found;
}

// An index below the inputs' size names an input, otherwise a button at index minus that size; a
// negative or too large index changes nothing.
void DocumentSnapshot::set_value(int index, std::string value) {
    if (index < 0)
        return;
    const auto place = static_cast<std::size_t>(index);
    if (place < inputs_.size())
        inputs_[place].value = std::move(value);
    else if (place - inputs_.size() < buttons_.size())
        buttons_[place - inputs_.size()].value = std::move(value);
}

} // namespace sitelogin::page
