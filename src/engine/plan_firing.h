#pragma once
// One firing of a plan: the listings it selects are sent one after the other, each failed one
// once more a second later; every outcome is logged, every success counted, and the plan's
// progress stored at the end. Driven by the site's answers and one timer, never by a wait; it
// ends with exactly one call of `finished`, from the event loop.

#include "common/plan.h"
#include "engine/refresher.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace store { class PlanStore; }

namespace engine {

class DailyCounters;

class PlanFiring final : public QObject {
public:
    enum class End {
        Done,      // every selected listing was sent and the progress stored
        SignedOut, // the site asked for a sign-in: the rest was not sent, the progress not stored
    };

    struct Deps {
        Refresher& refresher;
        DailyCounters& counters;
        store::PlanStore& store;
        // Appends one line to the log (the time stamp is added there).
        std::function<void(const std::string& message)> log;
    };

    // `due_line` is the plan's first log line: why it fires now.
    PlanFiring(Deps deps, common::Plan plan, std::string due_line, std::function<void(End)> finished);
    // A firing given up sends nothing more and never calls `finished`.
    ~PlanFiring() override;
    PlanFiring(const PlanFiring&) = delete;
    PlanFiring& operator=(const PlanFiring&) = delete;

    void start();
    const std::string& nick() const { return plan_.nick; }

private:
    void send();
    void answered(const RefreshOutcome& outcome);
    void finish(End end);

    Deps deps_;
    const common::Plan plan_;
    const std::string due_line_;
    std::function<void(End)> finished_;
    std::string selection_;
    std::vector<std::string> ids_;
    std::size_t at_ = 0;
    bool retried_ = false;
    bool waiting_for_answer_ = false;
    QTimer retry_;
};

} // namespace engine
