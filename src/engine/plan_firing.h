#pragma once
// One firing of a plan, as a job: started once, it sends the listings the plan selects one after
// the other, each failed one once more a second later; every outcome is logged, every success
// counted, and the plan's progress stored at the end. Driven by the site's answers and one
// alarm, never by a wait; it ends with exactly one `result`, emitted from the event loop, never
// inside a request's answer. Destroying it gives it up: nothing more is sent and no result comes.

#include "common/clock_alarm.h"
#include "common/plan.h"
#include "engine/refresher.h"

#include <QObject>

#include <cstdint>
#include <string>
#include <vector>

namespace common {
class Clock;
class Log;
} // namespace common
namespace store { class PlanStore; }

namespace engine {

class DailyCounters;

class PlanFiring final : public QObject {
    Q_OBJECT
public:
    enum class Result {
        Done,      // every selected listing was sent and the progress stored
        SignedOut, // the site asked for a sign-in: the rest was not sent, the progress not stored
        Refused,   // the ledger refused a request: the rest was not sent, the progress not stored
    };

    struct Deps {
        const common::Clock& clock;
        Refresher& refresher;
        DailyCounters& counters;
        store::PlanStore& store;
        common::Log& log;
    };

    // `ids` is the plan's selection split at ",", not empty. The first request goes out
    // `first_request_in_ms` after start() (the random delay), the others at once.
    PlanFiring(Deps deps, common::Plan plan, std::string selection, std::vector<std::string> ids,
               std::int64_t first_request_in_ms = 0);
    ~PlanFiring() override;
    PlanFiring(const PlanFiring&) = delete;
    PlanFiring& operator=(const PlanFiring&) = delete;

    void start();
    const std::string& nick() const { return plan_.nick; }
    // Selected listings not sent yet.
    int listings_left() const { return static_cast<int>(ids_.size() - at_); }

Q_SIGNALS:
    void result(engine::PlanFiring::Result result);
    // What one listing finally got (after its retry): told for every listing sent, but for the
    // one the site signed the agent out at.
    void listing_done(const std::string& listing, const engine::RefreshOutcome& outcome);

private:
    void begin();
    void send();
    void answered(const RefreshOutcome& outcome);
    void finish(Result result);

    Deps deps_;
    const common::Plan plan_;
    const std::string selection_;
    const std::vector<std::string> ids_;
    std::size_t at_ = 0;
    bool retried_ = false;
    bool waiting_for_answer_ = false;
    bool finished_ = false;
    const std::int64_t first_request_in_ms_;
    // The random delay and the retry's second, on the steady clock: a wall clock set back
    // meanwhile does not hold them.
    common::ClockAlarm delay_;
    common::ClockAlarm retry_;
};

} // namespace engine
