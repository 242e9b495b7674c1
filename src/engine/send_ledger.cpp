#include "engine/send_ledger.h"

#include "common/clock.h"
#include "common/text.h"

namespace engine {
namespace {

constexpr const char* kRefusedText = "安全检查：不予发送";

std::string hh_mm(const common::LocalTime& t) { return common::two_digits(t.hour) + ":" + common::two_digits(t.minute); }

} // namespace

SendLedger::SendLedger(const common::Clock& clock, Refresher& site, std::function<void(const std::string&)> refused)
    : clock_(clock), site_(site), refused_(std::move(refused)) {
    refusal_answer_.setSingleShot(true);
    QObject::connect(&refusal_answer_, &QTimer::timeout, [this] {
        if (answer_)
            std::exchange(answer_, nullptr)();
    });
}

bool SendLedger::open_firing(const std::string& nick, const std::vector<std::int64_t>& nodes,
                             const std::vector<std::string>& ids) {
    allowed_.reset();
    for (const std::int64_t node : nodes) {
        const common::LocalTime at = common::to_local(node);
        if (fired_.has_fired(nick, at)) {
            refuse(nick + " " + hh_mm(at) + " 今天已经刷新过");
            return false;
        }
    }
    const common::LocalTime today = clock_.local_now();
    for (const std::int64_t node : nodes)
        fired_.remember(nick, common::to_local(node), today);
    allowed_.emplace();
    for (const std::string& id : ids)
        (*allowed_)[id] += 2;
    return true;
}

void SendLedger::close_firing() { allowed_.reset(); }

void SendLedger::refresh_listing(const std::string& listing_id, std::function<void(RefreshOutcome)> done) {
    int* left = nullptr;
    if (allowed_) {
        const auto id = allowed_->find(listing_id);
        if (id != allowed_->end() && id->second > 0)
            left = &id->second;
    }
    if (left) {
        --*left;
        site_.refresh_listing(listing_id, std::move(done));
        return;
    }
    refuse("房源 " + listing_id + (allowed_ ? " 超出本次应发送的次数" : " 不属于正在进行的刷新"));
    answer_ = [done = std::move(done)] { done({RefreshOutcome::Result::Refused, kRefusedText}); };
    refusal_answer_.start(0);
}

void SendLedger::cancel() {
    answer_ = nullptr;
    refusal_answer_.stop();
    site_.cancel();
}

void SendLedger::refuse(const std::string& what) {
    const long long today = day_number(clock_.local_now());
    if (last_refusal_day_ == today)
        return;
    last_refusal_day_ = today;
    if (refused_)
        refused_("安全检查：" + what + "，已拒绝发送（今天再有此类情况不再提示）");
}

} // namespace engine
