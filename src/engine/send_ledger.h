#pragma once
// The last word before a refresh request goes to the site, kept apart from the run's own
// bookkeeping so that no fault of the scheduling can ever flood the site: a small ledger of the
// days' firings that stands in the refresher's path, with a memory of its own (it shares no
// class with the run's). A firing is opened for a plan's nodes and its selection; it is refused
// when one of those nodes of that plan had a firing already that day. Within a firing each
// position of the selection goes out once, in order, one request at a time; a position goes out
// a second time only when its first request failed or got no answer, never after a success or
// a signed-out answer, and after a signed-out answer nothing more of the firing goes out. The
// first refusal of a day is told; the site sees nothing of any of them.

#include "engine/refresher.h"

#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace common {
class Clock;
struct LocalTime;
} // namespace common

namespace engine {

class SendLedger final : public Refresher {
public:
    // Days of firings held before the clock's date: older ones go, so that a program left
    // running for months stays small. Only a clock set back further could send a node again.
    static constexpr int kDaysHeld = 32;

    // `refused` hears of the first refusal of each day, as a line for the log.
    SendLedger(const common::Clock& clock, Refresher& site, std::function<void(const std::string&)> refused);
    SendLedger(const SendLedger&) = delete;
    SendLedger& operator=(const SendLedger&) = delete;

    // A firing of `nick` for `nodes` (their minutes, ms since the epoch) that sends `ids`. False,
    // with nothing opened, when one of the nodes had a firing already that day.
    bool open_firing(const std::string& nick, const std::vector<std::int64_t>& nodes, const std::vector<std::string>& ids);
    void close_firing();
    bool firing_open() const { return firing_.has_value(); }
    // A node that had its firing before this ledger existed (an earlier run of the program).
    void remember(const std::string& nick, const common::LocalTime& node);
    // A read of the agent ID is under way.
    bool reading_agent_id() const { return reading_agent_id_; }

    // A refresh outside an open firing, or one the firing may not send now, is not sent: `done`
    // hears Refused, from the event loop like any answer. The answer to a request given up (by a
    // new one, or cancel()) never reaches its `done`, also when the site's layer was in the middle
    // of delivering it.
    void refresh_listing(const std::string& listing_id, std::function<void(RefreshOutcome)> done) override;
    bool knows_agent_id() const override { return site_.knows_agent_id(); }
    void read_agent_id(std::function<void(AgentIdRead)> done) override;
    // Gives up the request under way: it got no answer.
    void cancel() override;

private:
    // What became of the position sent last.
    enum class Last { Nothing, Awaiting, Succeeded, Failed, NoAnswer, SignedOut };
    struct Firing {
        std::vector<std::string> ids;
        // The next position to go out for the first time.
        std::size_t next = 0;
        Last last = Last::Nothing;
        bool retried = false;
    };
    // A plan's node of a day: the date as yyyymmdd, the plan's name, the minute of the day.
    using NodeKey = std::tuple<int, std::string, int>;
    static NodeKey key_of(const std::string& nick, const common::LocalTime& node);

    bool may_send(const std::string& listing_id);
    void answered(const RefreshOutcome& outcome);
    void refuse(const std::string& what);

    const common::Clock& clock_;
    Refresher& site_;
    std::function<void(const std::string&)> refused_;
    std::set<NodeKey> fired_;
    std::optional<Firing> firing_;
    // Tells the answers of an earlier firing from those of the open one.
    unsigned firing_serial_ = 0;
    // Tells the answer of the request under way from those of requests given up.
    unsigned request_serial_ = 0;
    bool reading_agent_id_ = false;
    std::optional<int> last_refusal_day_;
    QTimer refusal_answer_;
    std::function<void()> answer_;
};

} // namespace engine
