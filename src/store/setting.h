#pragma once
// A setting the agent can change, with what it is when its file holds nothing usable: a value
// that is missing or not of its kind is its default, a number out of range the nearest value in
// it. Both of the program's settings stores (the settings file pz.ini and the alert settings'
// JSON file) read their switches and numbers through these.

#include <algorithm>
#include <optional>

namespace store {

struct Switch {
    const char* key;
    bool by_default;

    constexpr bool value_of(std::optional<bool> held) const { return held.value_or(by_default); }
};

struct Number {
    const char* key;
    int by_default;
    int low;
    int high;

    constexpr int value_of(std::optional<long long> held) const {
        return held ? static_cast<int>(std::clamp<long long>(*held, low, high)) : by_default;
    }
};

} // namespace store
