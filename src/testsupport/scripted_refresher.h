#pragma once
// Stands in for the site's side of the run: answers each refresh from a script, through the
// event loop like the real one, after a set delay (a slow site) or at once.

#include "engine/refresher.h"

#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// The outcome a test table names: "succeeded", "failed" or "signed out", with its text.
engine::RefreshOutcome outcome_of(std::string_view result, std::string text);

class ScriptedRefresher final : public engine::Refresher {
public:
    ScriptedRefresher();

    // The outcome text of each request: "刷新成功" when empty or unset; "未登录账号" is the
    // site asking for a sign-in.
    std::function<std::string(const std::string& listing_id)> script;
    // Runs as each request is sent, before its answer, as a handler or the clock could.
    std::function<void(const std::string& listing_id)> during;
    // Runs as a read of the agent ID that found it is answered, before `done`, as the site
    // session's signal does in the program.
    std::function<void()> before_found;
    // How long each answer takes.
    int answer_after_ms = 0;
    // The agent ID: known from the start, or what reading it finds.
    bool agent_id_known = true;
    engine::AgentIdRead agent_id_answer = engine::AgentIdRead::Found;

    // Every listing sent, with the milliseconds since this double was made.
    std::vector<std::string> calls;
    std::vector<qint64> call_ms;
    int agent_id_reads = 0;
    int cancels = 0;

    void refresh_listing(const std::string& listing_id, std::function<void(engine::RefreshOutcome)> done) override;
    bool knows_agent_id() const override { return agent_id_known; }
    void read_agent_id(std::function<void(engine::AgentIdRead)> done) override;
    void cancel() override;

private:
    void answer_later(std::function<void()> answer);

    QElapsedTimer elapsed_;
    QTimer answer_timer_;
    std::function<void()> answer_;
};

} // namespace testsupport
