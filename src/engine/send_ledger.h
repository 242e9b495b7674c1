#pragma once
// The last word before a refresh request goes to the site, kept apart from the run's own
// bookkeeping so that no fault of the scheduling can ever flood the site: a small ledger of the
// day's firings that stands in the refresher's path. A firing is opened for a plan's nodes and
// its selection; it is refused when one of those nodes of that plan had a firing already that
// day, and each request is refused past what the selection holds (each position once, so a
// rotation batch that holds the first ID again may send it again, plus each one's retry). The
// first refusal of a day is told; the site sees nothing of any of them.

#include "engine/fired_nodes.h"
#include "engine/refresher.h"

#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace common { class Clock; }

namespace engine {

class SendLedger final : public Refresher {
public:
    // `refused` hears of the first refusal of each day, as a line for the log.
    SendLedger(const common::Clock& clock, Refresher& site, std::function<void(const std::string&)> refused);
    SendLedger(const SendLedger&) = delete;
    SendLedger& operator=(const SendLedger&) = delete;

    // A firing of `nick` for `nodes` (their minutes, ms since the epoch) that sends `ids`. False,
    // with nothing opened, when one of the nodes had a firing already that day.
    bool open_firing(const std::string& nick, const std::vector<std::int64_t>& nodes, const std::vector<std::string>& ids);
    void close_firing();

    // A refresh outside an open firing, or past what its IDs allow, is not sent: `done` hears
    // Refused, from the event loop like any answer.
    void refresh_listing(const std::string& listing_id, std::function<void(RefreshOutcome)> done) override;
    bool knows_agent_id() const override { return site_.knows_agent_id(); }
    void read_agent_id(std::function<void(AgentIdRead)> done) override { site_.read_agent_id(std::move(done)); }
    void cancel() override;

private:
    void refuse(const std::string& what);

    const common::Clock& clock_;
    Refresher& site_;
    std::function<void(const std::string&)> refused_;
    FiredNodes fired_;
    // Sends each ID of the open firing may still take.
    std::optional<std::unordered_map<std::string, int>> allowed_;
    std::optional<long long> last_refusal_day_;
    QTimer refusal_answer_;
    std::function<void()> answer_;
};

} // namespace engine
