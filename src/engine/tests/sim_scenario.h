#pragma once
// The steps of one simulated run, made from its seed: what the agent and the world do to the
// run (plans saved, deleted and reordered, 开始操作 and 停止, the clock set and the machine
// suspended, the site's moods, sign-ins, settings) and how much time passes before each.

#include "sim_time.h"

#include "engine/run_timing.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace sim {

std::uint64_t mix(std::uint64_t x);
std::uint64_t hash_text(const std::string& text);

// A plan as a step writes it.
struct PlanFields {
    std::string nick, id, times, sort, num;
};

// How the site answers for a while.
struct Mood {
    int success = 95, failure = 4, silent = 1, signed_out = 0; // shares of 100 for refreshes
    Ms slowest = 400;                                          // answers take up to this long
    int id_found = 90, id_signed_out = 0;                      // the rest of 100 finds nothing
};

enum class Act {
    Pass, SetClock, Suspend, Start, Stop, Save, Delete, Reorder, DuplicateRow, NamelessRow, SetMood, ForgetAgentId,
    SignIn,   // 我已登录 found the agent ID
    SetTiming // keep-alive, going on after a sign-in, random delay
};

struct Step {
    Ms wait = 0; // time that passes before the act
    bool amid_firing = false; // the act comes as soon as a firing is under way, if one is within the wait
    Act act = Act::Pass;
    Ms amount = 0; // the clock's step, or the suspend's length
    PlanFields plan;
    Mood mood;
    engine::RunTiming timing;
};

Step make_step(Act act, Ms amount = 0);
std::string step_text(const Step& step);

class Scenario {
public:
    explicit Scenario(std::uint64_t seed) : rng_(seed) {}
    // Four plans, 开始操作, then `count` days of random acts.
    std::vector<Step> days(int count);

private:
    Ms pick(Ms low, Ms high) { return std::uniform_int_distribution<Ms>(low, high)(rng_); }
    bool chance(int percent) { return pick(0, 99) < percent; }
    std::string name();
    std::string times();
    std::string ids(const std::string& nick);
    PlanFields plan(const std::string& nick);
    Step save(Act act);
    Step act();
    Ms clock_step();
    Mood mood();

    std::mt19937_64 rng_;
};

} // namespace sim
