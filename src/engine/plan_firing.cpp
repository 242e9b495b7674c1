#include "engine/plan_firing.h"

#include "common/text.h"
#include "engine/counters.h"
#include "engine/selection.h"
#include "store/plan_store.h"

namespace engine {
namespace {

constexpr int kRetryAfterMs = 1000;

} // namespace

PlanFiring::PlanFiring(Deps deps, common::Plan plan, std::string due_line, std::function<void(End)> finished)
    : deps_(std::move(deps)), plan_(std::move(plan)), due_line_(std::move(due_line)), finished_(std::move(finished)) {
    retry_.setSingleShot(true);
    // A coarse timer may come a twentieth early.
    retry_.setTimerType(Qt::PreciseTimer);
    connect(&retry_, &QTimer::timeout, this, &PlanFiring::send);
}

PlanFiring::~PlanFiring() {
    if (waiting_for_answer_)
        deps_.refresher.cancel();
}

void PlanFiring::start() {
    const std::string& nick = plan_.nick;
    deps_.log(due_line_);
    selection_ = select_ids(plan_);
    if (selection_.empty()) {
        deps_.log(nick + " 未取到需要刷新的id");
        finish(End::Done);
        return;
    }
    deps_.log(nick + " 正在刷新");
    ids_ = common::split_at_comma(selection_);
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
    if (outcome.result == RefreshOutcome::Result::SignedOut) {
        // The rest would be refused the same way; what was not sent is sent next time.
        deps_.log(nick + " " + id + "  " + outcome.text);
        finish(End::SignedOut);
        return;
    }
    const bool succeeded = outcome.result == RefreshOutcome::Result::Succeeded;
    if (!succeeded && !retried_) {
        retried_ = true;
        retry_.start(kRetryAfterMs);
        return;
    }
    // The next listing goes out first: writing down this one (its line, its count) then takes
    // the site no time. Once a plan has fired, every selected ID is sent, even after a stop.
    retried_ = false;
    const bool more = ++at_ < ids_.size();
    if (more)
        send();
    if (succeeded) {
        deps_.log(nick + " " + id + "  成功");
        deps_.counters.count_success(nick);
    } else {
        deps_.log(nick + " " + id + "  " + outcome.text);
    }
    if (!more) {
        deps_.store.set_progress(nick, progress_of(selection_));
        finish(End::Done);
    }
}

void PlanFiring::finish(End end) {
    // From the event loop, so the owner may let this firing go in its answer.
    QTimer::singleShot(0, this, [this, end] {
        if (finished_)
            std::exchange(finished_, nullptr)(end);
    });
}

} // namespace engine
