#pragma once
// The alerts that have not gone out yet, as the data folder keeps them so that a restart or a
// power-off loses none: each alert with its count of merged repeats and the channels it still
// has to reach, when each key last went out (the merge window), and when each channel last sent
// (its limit of messages a minute).

#include "alerts/alert.h"
#include "alerts/alert_settings.h"

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace alerts {

struct WaitingAlert {
    std::uint64_t id = 0;
    Alert alert;
    int count = 1;
    std::int64_t first_ms = 0, last_ms = 0;
    // Not before then: a repeat of an alert that went out within the merge window waits for the
    // window's end and takes every repeat until then along. Once released, when that was.
    std::int64_t release_ms = 0;
    bool released = false;
    // Once released: the channels it has still to reach.
    std::vector<ChannelKind> deliveries;

    bool operator==(const WaitingAlert&) const = default;
};

struct Outbox {
    std::vector<WaitingAlert> alerts; // oldest first
    std::uint64_t next_id = 1;
    // When each key last went out.
    std::map<std::string, std::int64_t> released_at;
    // When each channel sent its latest messages (within the last minute).
    std::array<std::deque<std::int64_t>, kChannelCount> sent_at{};

    bool operator==(const Outbox&) const = default;
};

// A missing file gives an empty outbox; one that cannot be read, or is no outbox, gives nothing.
std::optional<Outbox> read_outbox(const std::filesystem::path& file);
// Atomically, owner-only; false when it could not be written.
bool save_outbox(const std::filesystem::path& file, const Outbox& outbox);

} // namespace alerts
