#pragma once
// The world the simulated run lives in: a clock whose time passes only when the simulation says,
// and a site whose every answer is a pure function of the seed, the listing and the second it
// was asked in. The site keeps its own books: every request it got, in a transcript, and the
// successes it answered, by day.

#include "sim_scenario.h"

#include "common/clock.h"
#include "engine/refresher.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace sim {

class SimClock final : public common::Clock {
public:
    explicit SimClock(Ms wall) : wall_(wall) {}
    Ms now_ms() const override { return wall_; }
    Ms steady_ms() const override { return steady_; }
    void pass(Ms ms) {
        wall_ += ms;
        steady_ += ms;
        tell_stepped();
    }
    // The clock set by hand, or the machine woke from a suspend (the steady clock stood still).
    void set_wall(Ms ms) {
        wall_ = ms;
        tell_jump();
    }

private:
    Ms wall_;
    Ms steady_ = 1'000'000;
};

class SimSite final : public engine::Refresher {
public:
    // Told before the run hears anything of it.
    struct Listener {
        std::function<void(const std::string& id)> request;
        std::function<void(engine::RefreshOutcome::Result)> answer;
        std::function<void()> read;
        std::function<void(engine::AgentIdRead)> read_answer;
        std::function<void()> request_given_up;
    };

    SimSite(SimClock& clock, std::uint64_t seed) : clock_(clock), seed_(seed) {}

    Mood mood;
    bool agent_id_known = true;
    Listener listener;

    void refresh_listing(const std::string& id, std::function<void(engine::RefreshOutcome)> done) override;
    bool knows_agent_id() const override { return agent_id_known; }
    void read_agent_id(std::function<void(engine::AgentIdRead)> done) override;
    void cancel() override;

    std::optional<Ms> answer_due_at() const { return pending_ ? std::optional<Ms>(pending_->at) : std::nullopt; }
    bool idle() const { return !pending_; }
    // Gives the answer whose time has come, if any.
    bool deliver_due();

    // Every refresh request, one line each: the steady and the wall moment, and the listing.
    const std::string& transcript() const { return transcript_; }
    long long requests() const { return requests_; }
    // Successes answered, by the date text of the day they were answered on.
    const std::map<std::string, long long>& successes() const { return successes_; }

private:
    struct Pending {
        Ms at;
        bool refresh;
        std::function<void()> answer;
    };

    SimClock& clock_;
    const std::uint64_t seed_;
    std::optional<Pending> pending_;
    std::string transcript_;
    long long requests_ = 0;
    std::map<std::string, long long> successes_;
};

} // namespace sim
