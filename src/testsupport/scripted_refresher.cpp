/*
 * Stands in for the refresher in tests: each request is recorded, then answered from a single-shot
 * timer after answer_after_ms, so done runs later from the event loop, never inside the call. Only
 * one answer is pending at a time, and cancel drops it.
 */
#include "testsupport/scripted_refresher.h"

namespace testsupport {

engine::RefreshOutcome outcome_of(std::string_view result, std::string text) {
    using Result = engine::RefreshOutcome::Result;
    const Result named = result == "succeeded" ? Result::Succeeded : result == "signed out" ? Result::SignedOut : Result::Failed;
    return {named, std::move(text)};
}

ScriptedRefresher::ScriptedRefresher() {
    elapsed_.start();
    answer_timer_.setSingleShot(true);
    // The answer is taken out before it runs, so one that starts another request can set a new
    // pending answer without it being cleared afterwards.
    QObject::connect(&answer_timer_, &QTimer::timeout, [this] {
        if (answer_)
            std::exchange(answer_, nullptr)();
    });
}

void ScriptedRefresher::refresh_listing(const std::string& listing_id, std::function<void(engine::RefreshOutcome)> done) {
    calls.push_back(listing_id);
    call_ms.push_back(elapsed_.elapsed());
    if (during)
        during(listing_id);
    using Result = engine::RefreshOutcome::Result;
    // No script, or an empty answer from it, means success; any text other than the two known ones
    // is a failure carrying that text.
    std::string text = script ? script(listing_id) : std::string();
    if (text.empty())
        text = engine::kRefreshSucceeded;
    const Result result = text == engine::kRefreshSucceeded ? Result::Succeeded
                          : text == "未登录账号"              ? Result::SignedOut
                                                              : Result::Failed;
    answer_later([done = std::move(done), outcome = engine::RefreshOutcome{result, std::move(text)}] { done(outcome); });
}

void ScriptedRefresher::read_agent_id(std::function<void(engine::AgentIdRead)> done) {
    ++agent_id_reads;
    answer_later([this, done = std::move(done)] {
        if (agent_id_answer == engine::AgentIdRead::Found) {
            agent_id_known = true;
            if (before_found)
                before_found();
        }
        done(agent_id_answer);
    });
}

void ScriptedRefresher::cancel() {
    ++cancels;
    answer_ = nullptr;
    answer_timer_.stop();
}

// Replaces any pending answer, whose done then never runs, and restarts the timer.
void ScriptedRefresher::answer_later(std::function<void()> answer) {
    answer_ = std::move(answer);
    answer_timer_.start(answer_after_ms);
}

} // namespace testsupport
