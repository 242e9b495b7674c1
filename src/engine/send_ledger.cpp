/*
 * Keeps the send ledger's state across calls. open_firing checks every node's key against fired_
 * and records them only when none is there. may_send then walks the selection position by
 * position, and refresh_listing wraps each request's callback with the firing and request serials
 * so that late answers are dropped. Refusals are answered through a zero-delay single-shot timer,
 * so `done` never runs inside the call. cancel marks an awaited position NoAnswer, which opens its
 * one retry.
 */
#include "engine/send_ledger.h"

#include "common/clock.h"

namespace engine {
namespace {

constexpr const char* kRefusedText = "安全检查：不予发送";
constexpr std::int64_t kDayMs = 24LL * 60 * 60'000;

// 2024-03-05 gives 20240305, so these numbers sort in date order, which the pruning in remember
// relies on.
int date_of(const common::LocalTime& t) { return t.year * 10000 + t.month * 100 + t.day; }


} // namespace

SendLedger::SendLedger(const common::Clock& clock, Refresher& site, std::function<void(const std::string&)> refused)
    : clock_(clock), site_(site), refused_(std::move(refused)) {
    // The lambda takes answer_ out with std::exchange before calling it, so a `done` that gets
    // refused again can store a fresh answer_ while the old one runs.
    refusal_answer_.setSingleShot(true);
    QObject::connect(&refusal_answer_, &QTimer::timeout, [this] {
        if (answer_)
            std::exchange(answer_, nullptr)();
    });
}

SendLedger::NodeKey SendLedger::key_of(const std::string& nick, const common::LocalTime& node) {
    // 08:05 gives minute 485. Seconds are dropped, so any moment within a node's minute gives the
    // same key.
    return {date_of(node), nick, node.hour * 60 + node.minute};
}

void SendLedger::remember(const std::string& nick, const common::LocalTime& node) {
    fired_.insert(key_of(nick, node));
    // Around a change of clocks a day is not 24 hours: a day more keeps the last one whole.
    const int kept_from = date_of(common::to_local(clock_.now_ms() - (kDaysHeld + 1) * kDayMs));
    // fired_ orders by date first, so the oldest keys sit at the front. With the clock on
    // 2024-03-05, kept_from is 20240201.
    while (!fired_.empty() && std::get<0>(*fired_.begin()) < kept_from)
        fired_.erase(fired_.begin());
}

bool SendLedger::open_firing(const std::string& nick, const std::vector<std::int64_t>& nodes,
                             const std::vector<std::string>& ids) {
    // The old firing is dropped and the serial bumped even when this call refuses, so pending
    // answers of that firing no longer change any firing.
    firing_.reset();
    ++firing_serial_;
    for (const std::int64_t node : nodes) {
        const common::LocalTime at = common::to_local(node);
        if (fired_.contains(key_of(nick, at))) {
            refuse(nick + " " + common::hh_mm(at) + " 今天已经刷新过");
            return false;
        }
    }
    // Nodes are recorded only after all of them pass the check, so a refused call leaves fired_
    // unchanged.
    for (const std::int64_t node : nodes)
        remember(nick, common::to_local(node));
    firing_.emplace(Firing{ids});
    return true;
}

void SendLedger::close_firing() {
    firing_.reset();
    ++firing_serial_;
}

// The next position's first request once the one before has its answer; the position sent last
// once more when its first request failed or got no answer.
bool SendLedger::may_send(const std::string& listing_id) {
    if (!firing_)
        return false;
    Firing& f = *firing_;
    // The retry is tested first. With `next` at 2 after ids[1] failed, that same ID goes once
    // more; `retried` then blocks a third send.
    if (f.next > 0 && !f.retried && (f.last == Last::Failed || f.last == Last::NoAnswer) && f.ids[f.next - 1] == listing_id) {
        f.retried = true;
        f.last = Last::Awaiting;
        return true;
    }
    // Last::Nothing at the start lets position 0 go. A later position waits until the previous
    // answer is in.
    if (f.next < f.ids.size() && f.ids[f.next] == listing_id && f.last != Last::Awaiting && f.last != Last::SignedOut) {
        ++f.next;
        f.retried = false;
        f.last = Last::Awaiting;
        return true;
    }
    return false;
}

void SendLedger::answered(const RefreshOutcome& outcome) {
    switch (outcome.result) {
    case RefreshOutcome::Result::Succeeded:
        firing_->last = Last::Succeeded;
        return;
    case RefreshOutcome::Result::SignedOut:
        firing_->last = Last::SignedOut;
        return;
    case RefreshOutcome::Result::Failed:
    case RefreshOutcome::Result::Refused:
        firing_->last = Last::Failed;
        return;
    }
}

void SendLedger::refresh_listing(const std::string& listing_id, std::function<void(RefreshOutcome)> done) {
    if (may_send(listing_id)) {
        // Only the newest request's answer reaches `done`. An answer that arrives after the firing
        // closed or changed still reaches `done` but no longer marks any firing.
        site_.refresh_listing(listing_id, [this, firing = firing_serial_, request = ++request_serial_,
                                           done = std::move(done)](RefreshOutcome outcome) {
            if (request != request_serial_)
                return;
            if (firing == firing_serial_ && firing_)
                answered(outcome);
            done(std::move(outcome));
        });
        return;
    }
    refuse("房源 " + listing_id + (firing_ ? " 超出本次应发送的次数" : " 不属于正在进行的刷新"));
    // One refusal answer is held at a time, and start(0) delivers it on the next pass of the event
    // loop.
    answer_ = [done = std::move(done)] { done({RefreshOutcome::Result::Refused, kRefusedText}); };
    refusal_answer_.start(0);
}

void SendLedger::read_agent_id(std::function<void(AgentIdRead)> done) {
    reading_agent_id_ = true;
    // Reading the ID tells the site session, whose listeners may give up this very read before
    // its answer comes back here: a given-up read has no answer.
    site_.read_agent_id([this, request = ++request_serial_, done = std::move(done)](AgentIdRead read) {
        // The read shares request_serial_, so a later refresh or cancel() also drops this read's
        // answer.
        if (request != request_serial_)
            return;
        reading_agent_id_ = false;
        done(read);
    });
}

void SendLedger::cancel() {
    ++request_serial_;
    answer_ = nullptr;
    refusal_answer_.stop();
    reading_agent_id_ = false;
    // NoAnswer, not Failed, but may_send treats both alike and allows the position once more.
    if (firing_ && firing_->last == Last::Awaiting)
        firing_->last = Last::NoAnswer;
    site_.cancel();
}

void SendLedger::refuse(const std::string& what) {
    // last_refusal_day_ starts empty, so the first refusal of a run is always told.
    const int today = date_of(clock_.local_now());
    if (last_refusal_day_ == today)
        return;
    last_refusal_day_ = today;
    if (refused_)
        refused_("安全检查：" + what + "，已拒绝发送（今天再有此类情况不再提示）");
}

} // namespace engine
