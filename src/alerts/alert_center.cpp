/*
 * Holds alerts in an outbox and sends them from the event loop through the courier. tell() filters
 * by the settings, merges a repeat into a waiting entry or adds one, and queues a pump. pump()
 * rereads the settings, releases entries whose merge wait is over with the channels usable then,
 * and starts at most one send per channel. Each answer returns through take_result, which clears
 * the delivery or schedules a retry and pumps again. A clock alarm wakes pump at the next release,
 * retry or rate-limit moment.
 */
#include "alerts/alert_center.h"

#include "alerts/alert_settings.h"
#include "alerts/courier.h"
#include "common/clock.h"
#include "common/file_aside.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace alerts {

namespace {

constexpr std::int64_t kMinuteMs = 60'000;

std::string title_of(ChannelKind channel) { return std::string(channel_title(channel)); }

bool usable(const AlertSettings& settings, ChannelKind channel, const Courier& courier) {
    const ChannelSettings& setting = settings.channel(channel);
    return setting.enabled && setting.complete(channel) && courier.available(channel);
}

// Failure n waits the nth delay, and any failure beyond the last waits the last: 1 gives one
// minute, 2 five, 3 and 7 thirty; 0 counts as 1.
std::int64_t retry_delay(int failures) {
    const auto& delays = AlertCenter::kRetryDelaysMs;
    return delays[std::min<std::size_t>(static_cast<std::size_t>(std::max(failures, 1)) - 1, delays.size() - 1)];
}

} // namespace

AlertCenter::AlertCenter(const common::Clock& clock, Courier& courier, Files files, std::string host)
    : clock_(clock), courier_(courier), files_(std::move(files)), host_(std::move(host)), alarm_(clock, [this] { pump(); }) {
    // No log is set yet during construction, so a line from open_outbox waits in untold_lines_
    // until set_log.
    open_outbox();
    // What the outbox holds goes out first, whatever waits it had: a restart is often the
    // network coming back.
    if (!outbox_.alerts.empty())
        pump_soon();
}

AlertCenter::~AlertCenter() { save_if_changed(); }

void AlertCenter::open_outbox() {
    if (std::optional<Outbox> read = read_outbox(files_.outbox)) {
        outbox_ = std::move(*read);
        return;
    }
    // Kept for whoever wants to look; the centre starts afresh beside it.
    const std::filesystem::path aside = common::set_file_aside(files_.outbox, clock_.local_now());
    log(aside.empty() ? "提醒待发箱无法读取，也无法改名保留，将被新的待发箱替换：" + files_.outbox.string()
                      : "提醒待发箱无法读取，已改名保留为 " + aside.string() + "，待发箱从空开始");
}

void AlertCenter::set_log(Log log) {
    log_ = std::move(log);
    // Buffered lines go out in order and exchange empties the buffer; an empty log leaves them
    // waiting.
    if (log_)
        for (const std::string& line : std::exchange(untold_lines_, {}))
            log_(line);
}

void AlertCenter::log(const std::string& line) {
    if (log_)
        log_(line);
    else
        untold_lines_.push_back(line);
}

void AlertCenter::tell(const Alert& alert) {
    // Read on every call, so a change saved by the settings window counts at once.
    const std::optional<AlertSettings> settings = read_alert_settings(files_.settings);
    // Settings that cannot be read keep the alert until they can.
    if (settings) {
        if (!settings->told(alert.kind))
            return;
        if (std::none_of(kChannelKinds.begin(), kChannelKinds.end(),
                         [&](ChannelKind channel) { return usable(*settings, channel, courier_); }))
            return;
    }
    const std::int64_t now = clock_.now_ms();
    const std::string key = alert.key();
    for (WaitingAlert& waiting : outbox_.alerts) {
        // Only an unreleased entry takes a repeat: a released one has its channels fixed, so a
        // later repeat starts a new entry.
        if (!waiting.released && waiting.alert.key() == key) {
            ++waiting.count;
            waiting.last_ms = now;
            changed_ = true;
            pump_soon();
            return;
        }
    }
    WaitingAlert waiting;
    waiting.id = outbox_.next_id++;
    waiting.alert = alert;
    waiting.first_ms = waiting.last_ms = waiting.release_ms = now;
    // A key released within the merge window waits out the rest of it: with a 30-minute window,
    // released at T and told at T+10 min, release_ms becomes T+30 min. Unreadable settings give no
    // window, so the entry is due at once.
    if (const auto went = outbox_.released_at.find(key); went != outbox_.released_at.end() && settings)
        waiting.release_ms = std::max(now, went->second + settings->merge_minutes * kMinuteMs);
    if (outbox_.alerts.size() >= kMaxWaiting) {
        outbox_.alerts.erase(outbox_.alerts.begin());
        log("待发的提醒超过 " + std::to_string(kMaxWaiting) + " 条，最早的一条已放弃");
    }
    outbox_.alerts.push_back(std::move(waiting));
    changed_ = true;
    pump_soon();
}

void AlertCenter::pump_soon() {
    // Many tells in one event-loop turn queue a single pump.
    if (pump_queued_)
        return;
    pump_queued_ = true;
    QTimer::singleShot(0, this, [this] { pump(); });
}

void AlertCenter::pump() {
    pump_queued_ = false;
    const std::int64_t now = clock_.now_ms();
    const std::optional<AlertSettings> settings = read_alert_settings(files_.settings);
    // Nothing can be sent: the outbox is still saved, the unreadable file is logged once per
    // outage, and the alarm tries again in thirty minutes.
    if (!settings) {
        if (!std::exchange(settings_failure_told_, true))
            log("提醒设置无法读取，提醒暂不发送：" + files_.settings.string());
        save_if_changed();
        // Looked at again later; a new alert looks at once.
        alarm_.ring_at(now + kRetryDelaysMs.back());
        return;
    }
    settings_failure_told_ = false;
    // Moments are pulled back before any is compared with now, unusable channels are stripped
    // before sending, and finished entries go before saving, so the file and the alarm see the
    // final state.
    pull_back_moments(now, *settings);
    release_due(now, *settings);
    for (ChannelKind channel : kChannelKinds)
        if (!usable(*settings, channel, courier_))
            drop_deliveries(channel);
    give_up_old(now);
    for (ChannelKind channel : kChannelKinds)
        send_next(channel, now, *settings);
    drop_finished();
    save_if_changed();
    if (const std::optional<std::int64_t> next = next_moment(now))
        alarm_.ring_at(*next);
    else
        alarm_.cancel();
}

// A clock set back (by hand, or by a time server after a wrong start) must not leave alerts
// waiting for a moment that is now a day away.
void AlertCenter::pull_back_moments(std::int64_t now, const AlertSettings& settings) {
    const std::int64_t window = settings.merge_minutes * kMinuteMs;
    for (WaitingAlert& waiting : outbox_.alerts) {
        // Unreleased, it waits at most a window; released, its day to be given up starts now.
        const std::int64_t latest = waiting.released ? now : now + window;
        if (waiting.release_ms > latest) {
            waiting.release_ms = latest;
            changed_ = true;
        }
    }
    // Release records are clamped to now and erased once a window has passed; with a window of 0,
    // every one is erased.
    for (auto it = outbox_.released_at.begin(); it != outbox_.released_at.end();) {
        if (it->second > now)
            it->second = now;
        // Older than the window, it holds nothing back any more.
        it = it->second + window <= now ? outbox_.released_at.erase(it) : std::next(it);
    }
    for (ChannelKind channel : kChannelKinds) {
        ChannelState& channel_state = state(channel);
        channel_state.next_try_ms = std::min(channel_state.next_try_ms, now + kRetryDelaysMs.back());
        auto& sent = outbox_.sent_at[static_cast<std::size_t>(channel)];
        // Only sends within the last minute, none in the future, stay to count against the limit.
        std::erase_if(sent, [now](std::int64_t at) { return at > now || at + kMinuteMs <= now; });
    }
}

void AlertCenter::release_due(std::int64_t now, const AlertSettings& settings) {
    for (WaitingAlert& waiting : outbox_.alerts) {
        if (waiting.released || waiting.release_ms > now)
            continue;
        // Channels are fixed here from those usable now; an entry with none is dropped as finished
        // in the same pump.
        waiting.released = true;
        waiting.release_ms = now;
        for (ChannelKind channel : kChannelKinds)
            if (usable(settings, channel, courier_))
                waiting.deliveries.push_back(channel);
        outbox_.released_at[waiting.alert.key()] = now;
        changed_ = true;
    }
}

void AlertCenter::give_up_old(std::int64_t now) {
    std::array<std::size_t, kChannelCount> given_up{};
    for (WaitingAlert& waiting : outbox_.alerts) {
        // The day counts from release_ms, which release_due set and pull_back_moments keeps no
        // later than now.
        if (!waiting.released || waiting.release_ms + kGiveUpAfterMs > now)
            continue;
        std::erase_if(waiting.deliveries, [&](ChannelKind channel) {
            // The one on its way gets its answer first.
            if (state(channel).busy)
                return false;
            ++given_up[static_cast<std::size_t>(channel)];
            return true;
        });
    }
    for (ChannelKind channel : kChannelKinds)
        if (const std::size_t count = given_up[static_cast<std::size_t>(channel)]; count > 0) {
            changed_ = true;
            log(std::to_string(count) + " 条提醒超过 24 小时未能发往" + title_of(channel) + "，已放弃");
        }
}

void AlertCenter::send_next(ChannelKind channel, std::int64_t now, const AlertSettings& settings) {
    ChannelState& channel_state = state(channel);
    if (channel_state.busy || channel_state.next_try_ms > now)
        return;
    auto& sent = outbox_.sent_at[static_cast<std::size_t>(channel)];
    // Nineteen sends in the last minute block the channel until the oldest of them expires.
    if (sent.size() >= kMessagesPerMinute)
        return;
    // The first entry in outbox order still owed this channel goes out; the send counts against
    // the limit whatever its answer.
    for (const WaitingAlert& waiting : outbox_.alerts) {
        if (std::find(waiting.deliveries.begin(), waiting.deliveries.end(), channel) == waiting.deliveries.end())
            continue;
        channel_state.busy = true;
        sent.push_back(now);
        changed_ = true;
        const Outgoing message = compose(waiting.alert, waiting.count, waiting.first_ms, waiting.last_ms, host_);
        // The answer may come after the centre is gone, and QPointer makes the callback do nothing
        // then; the id finds the entry again, since the vector may have changed meanwhile.
        QPointer<AlertCenter> self(this);
        courier_.send(channel, settings.channel(channel), message,
                      [self, id = waiting.id, channel](const SendResult& result) {
                          if (self)
                              self->take_result(id, channel, result);
                      });
        return;
    }
}

void AlertCenter::take_result(std::uint64_t id, ChannelKind channel, const SendResult& result) {
    ChannelState& channel_state = state(channel);
    channel_state.busy = false;
    const std::int64_t now = clock_.now_ms();
    // Only this channel leaves that entry; the reset clears the failure count and retry wait, and
    // pump sends the next.
    if (result.delivered) {
        for (WaitingAlert& waiting : outbox_.alerts)
            if (waiting.id == id)
                std::erase(waiting.deliveries, channel);
        if (channel_state.failure_told)
            log(title_of(channel) + "已恢复，待发的提醒接着发出");
        channel_state = {};
        changed_ = true;
        pump();
        return;
    }
    ++channel_state.failures;
    channel_state.next_try_ms = now + retry_delay(channel_state.failures);
    // True from the fourth failure in a row, once the 1, 5 and 30 minute waits are spent.
    const bool retried_enough = channel_state.failures > static_cast<int>(kRetryDelaysMs.size());
    // A refusal then drops every waiting delivery for the channel and resets its state, so later
    // alerts try it afresh. A retryable failure is logged once and retried every thirty minutes
    // until it succeeds or give_up_old drops it.
    if (retried_enough && !result.retryable) {
        // It refuses (a wrong key or secret): more tries change nothing.
        const std::size_t dropped = drop_deliveries(channel);
        log("提醒未能发往" + title_of(channel) + "：" + result.answer + "。已重试 " +
            std::to_string(kRetryDelaysMs.size()) + " 次，放弃 " + std::to_string(dropped) + " 条提醒");
        channel_state = {};
    } else if (retried_enough && !channel_state.failure_told) {
        channel_state.failure_told = true;
        log("提醒暂时无法发往" + title_of(channel) + "：" + result.answer + "。已重试 " +
            std::to_string(kRetryDelaysMs.size()) + " 次，恢复后补发");
    }
    pump();
}

std::size_t AlertCenter::drop_deliveries(ChannelKind channel) {
    std::size_t dropped = 0;
    for (WaitingAlert& waiting : outbox_.alerts)
        dropped += std::erase(waiting.deliveries, channel);
    if (dropped > 0)
        changed_ = true;
    return dropped;
}

void AlertCenter::drop_finished() {
    // Unreleased entries have no deliveries yet, so only released ones with none left go.
    if (std::erase_if(outbox_.alerts, [](const WaitingAlert& waiting) { return waiting.released && waiting.deliveries.empty(); }) > 0)
        changed_ = true;
}

// The result is the earliest unreleased release_ms, together with each idle channel that is still
// owed a delivery. For such a channel it takes the retry moment, no earlier than now, pushed past
// the rate limit. Busy channels are skipped because their answer pumps. For example, 19 sends with
// the oldest at now−40 s give now+20 s.
std::optional<std::int64_t> AlertCenter::next_moment(std::int64_t now) const {
    std::optional<std::int64_t> next;
    auto take = [&next](std::int64_t moment) { next = next ? std::min(*next, moment) : moment; };
    std::array<bool, kChannelCount> waited_for{};
    for (const WaitingAlert& waiting : outbox_.alerts) {
        if (!waiting.released)
            take(waiting.release_ms);
        for (ChannelKind channel : waiting.deliveries)
            waited_for[static_cast<std::size_t>(channel)] = true;
    }
    for (ChannelKind channel : kChannelKinds) {
        const std::size_t index = static_cast<std::size_t>(channel);
        if (!waited_for[index] || channels_[index].busy)
            continue;
        std::int64_t moment = std::max(now, channels_[index].next_try_ms);
        const auto& sent = outbox_.sent_at[index];
        if (sent.size() >= kMessagesPerMinute)
            moment = std::max(moment, sent[sent.size() - kMessagesPerMinute] + kMinuteMs);
        take(moment);
    }
    return next;
}

// changed_ stays set on failure, so every later pump tries again; the failure is logged once until
// a save succeeds.
void AlertCenter::save_if_changed() {
    if (!changed_)
        return;
    if (save_outbox(files_.outbox, outbox_)) {
        changed_ = false;
        save_failure_told_ = false;
    } else if (!std::exchange(save_failure_told_, true)) {
        log("提醒待发箱无法保存：" + files_.outbox.string());
    }
}

} // namespace alerts
