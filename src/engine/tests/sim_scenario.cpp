/*
 * Builds each simulated run's list of steps from one seed: four opening saves, 开始操作, then each
 * day's random acts, every one with its wait before it. All choices come from the one `rng_` in a
 * fixed order, so a seed gives the same list each time, and any change to the order or count of
 * draws changes every later step. `mix` and `hash_text` are pure functions the site also uses to
 * make its answers, and `step_text` renders steps for the failure report.
 */
#include "sim_scenario.h"

#include "common/text.h"

#include <algorithm>

namespace sim {
namespace {

std::string two(int v) { return common::two_digits(v); }

std::string plan_text(const PlanFields& p) {
    // The count is the commas plus one, so "a,,b" counts 3; an empty field counts 0.
    const std::size_t count = p.id.empty() ? 0 : static_cast<std::size_t>(std::ranges::count(p.id, ',')) + 1;
    const std::string ids = p.id.size() > 40 ? p.id.substr(0, 40) + "…(" + std::to_string(count) + " 个)" : p.id;
    return "「" + p.nick + "」 times=" + p.times + " ids=" + ids + " sort=" + p.sort + " num=" + p.num;
}

} // namespace

// A SplitMix64-style finalizer: it adds a constant, then xor-shifts and multiplies twice, so seeds
// a step apart give unrelated values.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// FNV-1a over the bytes, so one text always gives one hash in every run.
std::uint64_t hash_text(const std::string& text) {
    std::uint64_t h = 1469598103934665603ULL;
    for (const unsigned char c : text)
        h = (h ^ c) * 1099511628211ULL;
    return h;
}

Step make_step(Act act, Ms amount) {
    Step step;
    step.act = act;
    step.amount = amount;
    return step;
}

std::string step_text(const Step& s) {
    // Each line reads as the wait since the last step, then the act, e.g. "+2h or at the next
    // firing 停止".
    std::string text = "+" + duration_text(s.wait) + (s.amid_firing ? " or at the next firing " : " ");
    switch (s.act) {
    case Act::Pass: return text + "(time passes)";
    case Act::SetClock: return text + "clock set by " + duration_text(s.amount);
    case Act::Suspend: return text + "suspend for " + duration_text(s.amount);
    case Act::Start: return text + "开始操作";
    case Act::Stop: return text + "停止";
    case Act::Save: return text + "save " + plan_text(s.plan);
    case Act::Delete: return text + "delete 「" + s.plan.nick + "」";
    case Act::Reorder: return text + "save again (to the end) 「" + s.plan.nick + "」";
    case Act::DuplicateRow: return text + "second row " + plan_text(s.plan);
    case Act::NamelessRow: return text + "row without a name " + plan_text(s.plan);
    case Act::SetMood:
        return text + "site: success " + std::to_string(s.mood.success) + " failure " + std::to_string(s.mood.failure) +
               " silent " + std::to_string(s.mood.silent) + " signed out " + std::to_string(s.mood.signed_out) +
               " slowest " + duration_text(s.mood.slowest) + " id found " + std::to_string(s.mood.id_found) +
               " id signed out " + std::to_string(s.mood.id_signed_out);
    case Act::ForgetAgentId: return text + "agent ID forgotten";
    case Act::SignIn: return text + "我已登录";
    case Act::SetTiming:
        return text + "keep-alive " + std::to_string(s.timing.keep_alive_minutes) + " min, go on after sign-in " +
               (s.timing.resume_after_sign_in ? "yes" : "no") + ", random delay " +
               std::to_string(s.timing.random_delay_seconds) + " s";
    }
    return text;
}

std::vector<Step> Scenario::days(int count) {
    std::vector<Step> steps;
    for (int i = 0; i < 4; ++i)
        steps.push_back(save(Act::Save));
    steps.push_back(make_step(Act::Start));
    for (int day = 0; day < count; ++day) {
        // The mean wait is a day over the number of acts: with 12 acts each waits up to 4 hours,
        // about 2 on average, so a simulated day is about a real day on average.
        const int acts = static_cast<int>(pick(6, 30));
        for (int i = 0; i < acts; ++i) {
            Step step = act();
            step.wait = pick(0, 2 * kDay / acts);
            // A firing takes seconds; acts that matter most in the middle of one are put there.
            const bool telling = step.act == Act::Stop || step.act == Act::SetClock || step.act == Act::Suspend ||
                                 step.act == Act::Save || step.act == Act::Delete || step.act == Act::Reorder;
            // Only these acts are ever moved into a firing, and only 30% of them.
            step.amid_firing = telling && chance(30);
            steps.push_back(step);
        }
    }
    return steps;
}

std::string Scenario::name() {
    static const char* const names[] = {"甲", "乙", "丙", "丁", "戊班"};
    // Five names for any plan, so deletes and reorders often find the plan and sometimes name one
    // not in the store.
    return names[pick(0, 4)];
}

std::string Scenario::times() {
    // Agents like round times: plans share these often, so several come due in one minute.
    static const int popular[] = {8 * 60, 8 * 60 + 30, 9 * 60, 12 * 60, 14 * 60, 18 * 60, 20 * 60 + 30, 23 * 60 + 59};
    std::string text;
    const auto add = [&](const std::string& node) { text += (text.empty() ? "" : ",") + node; };
    // Zero to ten nodes, so a plan with an empty times text is made too.
    const int count = static_cast<int>(pick(0, 10));
    for (int i = 0; i < count; ++i) {
        const int m = chance(40) ? popular[pick(0, 7)] : static_cast<int>(pick(0, 1439));
        add(two(m / 60) + ":" + two(m % 60));
        if (chance(15)) {
            // A run of nodes a minute apart.
            for (int k = 1; k <= pick(1, 25) && m + k < 1440; ++k)
                add(two((m + k) / 60) + ":" + two((m + k) % 60));
        }
    }
    if (chance(15)) {
        // Entries the store has to refuse or read in its own way; at most one per plan, at the
        // end.
        static const char* const junk[] = {"8:05", "25:00", "xx", " ", "07:7", "24:00", "0900", "12:61"};
        add(junk[pick(0, 7)]);
    }
    return text;
}

// Some IDs twice, some with blanks around them, now and then an empty item between commas or a
// plan of thousands.
std::string Scenario::ids(const std::string& nick) {
    static const char* const blanks[] = {"", "", "", "", " ", "\u3000"};
    // The prefix depends only on the name, so every save of one name uses the same ID family.
    const std::string prefix = std::to_string(hash_text(nick) % 97) + "-";
    // 2% of plans hold 1000 to 2500 IDs, the rest 0 to 6.
    const Ms count = chance(2) ? pick(1000, 2500) : pick(0, 6);
    std::string text;
    for (Ms i = 0; i < count; ++i) {
        // 3% of items are empty; 10% take i % 2, so only "-0" or "-1", which repeats IDs.
        const std::string id = chance(3) ? "" : prefix + std::to_string(i % (chance(10) ? 2 : 1000));
        text += (i ? "," : "") + (id.empty() ? id : blanks[pick(0, 5)] + id + blanks[pick(0, 5)]);
    }
    return text;
}

PlanFields Scenario::plan(const std::string& nick) {
    PlanFields p{nick, ids(nick), times(), "1", ""};
    // Values 0 to 4 keep fixed-point mode with an empty num; 5 to 8 make batch rotation; 9 gives a
    // mode that sends nothing.
    const Ms mode = pick(0, 9);
    if (mode >= 5 && mode <= 8) {
        p.sort = "2";
        // num 0 checks a rotation that asks for nothing; "40" asks for more places than a short
        // list holds.
        p.num = std::to_string(pick(0, 6));
        if (chance(10))
            p.num = "40";
    } else if (mode == 9) {
        p.sort = chance(50) ? "0" : "x";
    }
    return p;
}

Step Scenario::save(Act act) {
    Step step = make_step(act);
    step.plan = plan(act == Act::NamelessRow ? "" : name());
    return step;
}

Step Scenario::act() {
    // The roll splits 100 into shares: pass 25, save 12, delete 4, reorder 4, second row 2,
    // nameless row 1, clock 8, suspend 4, stop 7, start 13, mood 13, forget ID 2, sign-in 3,
    // settings 2.
    const Ms roll = pick(0, 99);
    if (roll < 25)
        return make_step(Act::Pass);
    if (roll < 37)
        return save(Act::Save);
    if (roll < 41) {
        Step step = make_step(Act::Delete);
        step.plan.nick = name();
        return step;
    }
    if (roll < 45) {
        Step step = make_step(Act::Reorder);
        step.plan.nick = name();
        return step;
    }
    if (roll < 47)
        return save(Act::DuplicateRow);
    if (roll < 48)
        return save(Act::NamelessRow);
    if (roll < 56)
        return make_step(Act::SetClock, clock_step());
    if (roll < 60)
        return make_step(Act::Suspend, pick(kMinute, 14 * kHour));
    if (roll < 67)
        return make_step(Act::Stop);
    if (roll < 80)
        return make_step(Act::Start);
    if (roll < 93) {
        Step step = make_step(Act::SetMood);
        step.mood = mood();
        return step;
    }
    if (roll < 95)
        return make_step(Act::ForgetAgentId);
    if (roll < 98)
        return make_step(Act::SignIn);
    Step step = make_step(Act::SetTiming);
    // Keep-alive is 0 half the time, else 1 to 30 minutes; going on after sign-in 70%; random
    // delay 0, 25 or 50 seconds.
    step.timing = {static_cast<int>(pick(0, 1) * pick(1, 30)), chance(70), static_cast<int>(pick(0, 2) * 25)};
    return step;
}

Ms Scenario::clock_step() {
    const Ms sign = chance(50) ? -1 : 1;
    // Four magnitudes, each as likely, from seconds to five days, each forward or back.
    switch (pick(0, 3)) {
    case 0: return sign * pick(kSecond, kMinute);
    case 1: return sign * pick(kMinute, kHour);
    case 2: return sign * pick(kHour, kDay);
    default: return sign * pick(kDay, 5 * kDay);
    }
}

Mood Scenario::mood() {
    Mood m;
    // Fields go success, failure, silent, signed out, slowest, ID found, ID signed out: case 3
    // signs out 80% of refreshes, and its reads find the ID 20%, are signed out 60%, and find
    // nothing the other 20%.
    switch (pick(0, 4)) {
    case 0: break; // calm
    case 1: m = {60, 30, 10, 0, 3 * kSecond, 70, 0}; break;
    case 2: m = {80, 10, 5, 5, 40 * kSecond, 60, 10}; break;
    case 3: m = {10, 10, 0, 80, kSecond, 20, 60}; break;
    default: m = {90, 5, 5, 0, 0, 100, 0}; break;
    }
    return m;
}

} // namespace sim
