#pragma once
// The alerts' texts: one function for each kind, from plain values, and the message that goes
// out, which names the program first (a robot that wants a keyword finds "栖橙" at the start),
// then the alert, the PC and the time.

#include "alerts/alert.h"
#include "common/clock.h"

#include <cstdint>
#include <string>
#include <vector>

namespace alerts {

// The run stopped because the site signed the agent out; `listings_left` of `plan` did not go
// out at this node (none named when `plan` is empty).
Alert signed_out(const std::string& plan, int listings_left);
// The run went on by itself after the agent signed in again.
Alert resumed();
// The scheduled power-off at `at`.
Alert power_off_soon(const common::LocalTime& at);
// The site answered `message` `count` times for `plan` (every listing of a firing, or one
// listing at nodes in a row).
Alert repeated_site_message(const std::string& plan, const std::string& message, int count);
// Nodes of `plan` ("08:05") more than 30 minutes late, not sent.
Alert missed_nodes(const std::string& plan, const std::vector<std::string>& nodes);

struct PlanSuccesses {
    std::string plan;
    long long successes = 0;
};
// The day's figures: every success, each plan's, the failed refreshes and the missed nodes.
Alert daily_summary(long long total, const std::vector<PlanSuccesses>& plans, long long failures, long long missed);

// One alert as a channel sends it.
struct Outgoing {
    std::string event; // the kind's name
    std::string title; // "栖橙：…", with the count of merged alerts
    std::string text;  // the alert's text, the PC and the time
    std::string host;
    std::int64_t time_ms = 0; // when it (the first of the merged ones) happened

    // Title and text in one, for the robots and Apprise's body.
    std::string content() const { return title + "\n" + text; }
};

// `count` alerts with the same key, the first at `first_ms`, the last at `last_ms`.
Outgoing compose(const Alert& alert, int count, std::int64_t first_ms, std::int64_t last_ms, const std::string& host);

// "3月5日 10:17"
std::string short_time_text(std::int64_t epoch_ms);
// "2024-03-05T10:17:00+08:00", the machine's own offset.
std::string iso_time_text(std::int64_t epoch_ms);

// This PC's name as the alerts give it.
std::string machine_name();

} // namespace alerts
