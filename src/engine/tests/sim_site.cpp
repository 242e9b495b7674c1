/*
 * Plays the site for the simulation: each refresh or agent-ID read is answered by a pure function
 * of the seed, the listing and the steady second, after a delay from the current mood. Only one
 * answer waits at a time in `pending_`, and `deliver_due` hands it over once the steady clock
 * reaches it, so the simulation must call it as time passes. Listeners hear each request and
 * answer before the run does.
 */
#include "sim_site.h"

namespace sim {

using Result = engine::RefreshOutcome::Result;

void SimSite::refresh_listing(const std::string& id, std::function<void(engine::RefreshOutcome)> done) {
    ++requests_;
    transcript_ += std::to_string(clock_.steady_ms()) + " " + std::to_string(clock_.now_ms()) + " " + id + "\n";
    if (listener.request)
        listener.request(id);
    // Hashing the steady second rather than a counter makes a request's answer independent of how
    // many came before it.
    const std::uint64_t h = mix(seed_ ^ hash_text(id) ^ mix(static_cast<std::uint64_t>(clock_.steady_ms() / kSecond)));
    const int roll = static_cast<int>(h % 100);
    engine::RefreshOutcome outcome{Result::Succeeded, "刷新成功"};
    Ms delay = mood.slowest > 0 ? static_cast<Ms>((h >> 8) % static_cast<std::uint64_t>(mood.slowest + 1)) : 0;
    // Bands go signed out, silent, failed, and the rest succeeds: with 5/5/10, rolls 0–4 sign out,
    // 5–9 stay silent, 10–19 fail.
    if (roll < mood.signed_out) {
        outcome = {Result::SignedOut, "未登录账号"};
    } else if (roll < mood.signed_out + mood.silent) {
        // No answer within the request's time limit: the runner gives it up and says nothing.
        outcome = {Result::Failed, ""};
        // The answer lands at the run's time limit, so the run has given up and cancelled it
        // first.
        delay = 60 * kSecond;
    } else if (roll < mood.signed_out + mood.silent + mood.failure) {
        outcome = {Result::Failed, "今日刷新次数已用完"};
    }
    pending_ = Pending{clock_.steady_ms() + delay, true, [this, done = std::move(done), outcome] {
                           if (listener.answer)
                               listener.answer(outcome.result);
                           if (outcome.result == Result::Succeeded)
                               ++successes_[common::date_text(clock_.local_now())];
                           done(outcome);
                       }};
}

void SimSite::read_agent_id(std::function<void(engine::AgentIdRead)> done) {
    if (listener.read)
        listener.read();
    const int roll = static_cast<int>(mix(seed_ ^ 0x1d ^ static_cast<std::uint64_t>(clock_.steady_ms() / kSecond)) % 100);
    const engine::AgentIdRead read = roll < mood.id_found                         ? engine::AgentIdRead::Found
                                     : roll < mood.id_found + mood.id_signed_out ? engine::AgentIdRead::SignedOut
                                                                                  : engine::AgentIdRead::NoAnswer;
    pending_ = Pending{clock_.steady_ms() + mood.slowest / 2, false, [this, done = std::move(done), read] {
                           if (read == engine::AgentIdRead::Found)
                               agent_id_known = true;
                           if (listener.read_answer)
                               listener.read_answer(read);
                           done(read);
                       }};
}

void SimSite::cancel() {
    if (pending_ && pending_->refresh && listener.request_given_up)
        listener.request_given_up();
    pending_.reset();
}

bool SimSite::deliver_due() {
    if (!pending_ || pending_->at > clock_.steady_ms())
        return false;
    // The answer is moved out and `pending_` cleared before it runs, since it may start a new
    // request that sets `pending_` again.
    const auto answer = std::move(pending_->answer);
    pending_.reset();
    answer();
    return true;
}

} // namespace sim
