#include "engine/plan_firing.h"

#include "common/log.h"
#include "engine/counters.h"
#include "engine/run_texts.h"
#include "engine/selection.h"
#include "store/plan_store.h"

#include <QTimer>

namespace engine {
namespace {

constexpr int kRetryAfterMs = 1000;

} // namespace

PlanFiring::PlanFiring(Deps deps, common::Plan plan, std::string selection, std::vector<std::string> ids,
                       std::int64_t first_request_in_ms)
    : deps_(deps), plan_(std::move(plan)), selection_(std::move(selection)), ids_(std::move(ids)),
      first_request_in_ms_(first_request_in_ms),
      delay_(deps_.clock, [this] { begin(); }, common::ClockAlarm::Timeline::Steady),
      retry_(deps_.clock, [this] { send(); }, common::ClockAlarm::Timeline::Steady) {}

PlanFiring::~PlanFiring() {
    if (waiting_for_answer_)
        deps_.refresher.cancel();
}

void PlanFiring::start() {
    if (first_request_in_ms_ > 0)
        delay_.ring_in(first_request_in_ms_);
    else
        begin();
}

void PlanFiring::begin() {
    deps_.log.append(run_texts::firing_begins(plan_.nick));
    send();
}

void PlanFiring::send() {
    waiting_for_answer_ = true;
    deps_.refresher.refresh_listing(ids_[at_], [this](RefreshOutcome outcome) { answered(outcome); });
}

void PlanFiring::answered(const RefreshOutcome& outcome) {
    waiting_for_answer_ = false;
    const std::string& nick = plan_.nick;
    const std::string id = ids_[at_];
    switch (outcome.result) {
    case RefreshOutcome::Result::SignedOut:
        // The rest would be refused the same way; what was not sent is sent next time.
        deps_.log.append(run_texts::listing_answered(nick, id, outcome.text));
        return finish(Result::SignedOut);
    case RefreshOutcome::Result::Refused:
        // The ledger has told of it; nothing of the rest goes out either.
        return finish(Result::Refused);
    case RefreshOutcome::Result::Failed:
        if (!retried_) {
            retried_ = true;
            retry_.ring_in(kRetryAfterMs);
            return;
        }
        break;
    case RefreshOutcome::Result::Succeeded:
        break;
    }
    // The next listing goes out first: writing down this one (its line, its count) then takes
    // the site no time. Once a plan has fired, every selected ID is sent, even after a stop.
    retried_ = false;
    const bool more = ++at_ < ids_.size();
    if (more)
        send();
    if (outcome.result == RefreshOutcome::Result::Succeeded) {
        deps_.log.append(run_texts::listing_succeeded(nick, id));
        deps_.counters.count_success(nick);
    } else {
        deps_.log.append(run_texts::listing_answered(nick, id, outcome.text));
    }
    Q_EMIT listing_done(id, outcome);
    if (!more) {
        deps_.store.set_progress(nick, progress_of(selection_));
        finish(Result::Done);
    }
}

void PlanFiring::finish(Result result) {
    if (finished_)
        return;
    finished_ = true;
    // From the event loop: whoever hears it may let this firing go at once.
    QTimer::singleShot(0, this, [this, result] { Q_EMIT this->result(result); });
}

} // namespace engine
