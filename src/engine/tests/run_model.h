#pragma once
// What the run owes, worked out from what the simulation did to it and what its site answered,
// never from the run's state or its rules: whether a run is active (开始操作, 停止, the site's
// sign-out, a new sign-in, the settings), which plans' nodes came due while it was, which
// listings each firing must send and in which order, and by when. It hears the run's claims
// (the nodes it says it fired, missed, passed over, put off or left unsent, and whether it shows
// itself running) and every request and read that reaches the site, and judges each of them.
// The first failure is kept.

#include "sim_scenario.h"

#include "engine/refresh_run.h"
#include "engine/refresher.h"

#include <bitset>
#include <compare>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// The listings a firing of `plan` sends, in order, as the site knows them (no blanks around an
// ID, no empty item between commas). Fixed-point mode ("1"): every ID of the list.
// Batch rotation ("2"): `num` places, starting after the first place that holds `progress` (or
// at the start when it holds none, or nothing follows it) and going on from the start of the
// list; a place past the end of the list is the list's first ID. A found progress with nothing
// asked for still gives the one ID after it. Any other mode: nothing.
std::vector<std::string> selection_of(const PlanFields& plan, const std::string& progress);

class RunModel {
public:
    using Fate = engine::RefreshRun::NodeFate;
    using Result = engine::RefreshOutcome::Result;

    enum class Mode {
        Off,            // no run: nothing may reach the site
        On,             // a run is active
        Stopping,       // 停止 came during a firing: that firing finishes, nothing else goes out
        AwaitingSignIn, // the site signed the agent out; a new sign-in lets the run go on
    };

    // The longest a request or a read may take before it counts as unanswered, and the pause
    // before a failed listing goes again.
    static constexpr Ms kTimeLimit = 60 * kSecond;
    static constexpr Ms kRetryAfter = kSecond;

    // --- what the simulation did to the run ---
    void start(Ms now);
    // True when 停止 must be heard at once: no firing was under way.
    bool stop();
    void sign_in(Ms now);
    void set_timing(const engine::RunTiming& timing) { timing_ = timing; }
    const engine::RunTiming& timing() const { return timing_; }
    // The store's save: the name's rows go, one new row at the end, its rotation from the start.
    void save_plan(const PlanFields& plan, Ms now);
    // A row the store never wrote, as a data file brought over may hold.
    void add_raw_row(const PlanFields& plan);
    void delete_plan(const std::string& nick);
    // The plan as the store reads it: its first row.
    std::optional<PlanFields> plan(const std::string& nick) const;
    // The wall clock ran on, jumped forward or was set back.
    void wall_moved(Ms from, Ms to);

    // --- what reached the site, and what it answered ---
    void request(const std::string& id, Ms steady);
    void answer(Result result, Ms now, Ms steady);
    void request_given_up();
    void read();
    void read_answer(engine::AgentIdRead read, Ms now);

    // --- what the run says ---
    void nodes_told(const std::string& nick, const std::vector<Ms>& nodes, Fate fate, Ms now, Ms steady);
    void running_shown(bool running);

    // At every quiet moment: deadlines, the nodes owed, the sign-outs told.
    void check(Ms now, Ms steady, bool site_idle, int sign_outs_told);
    // The next steady moment worth a look: a request due, a node's minute, a waiting node's last
    // moment.
    std::optional<Ms> next_look(Ms now, Ms steady) const;

    Mode mode() const { return mode_; }
    bool firing_open() const { return firing_.has_value(); }
    std::size_t firing_size() const { return firing_ ? firing_->listings.size() : 0; }
    const std::string& failure() const { return failure_; }

private:
    struct Row {
        std::uint64_t serial;
        PlanFields fields;
        std::bitset<1440> nodes;
        std::string progress;
    };
    // A plan's node that came due during a run, for the plan's row as it then stood: owed as long
    // as that row stands unchanged.
    struct Owed {
        std::string nick;
        Ms node;
        std::uint64_t serial;
        auto operator<=>(const Owed&) const = default;
    };
    using Node = std::pair<std::string, Ms>;
    struct Firing {
        std::string nick;
        std::vector<std::string> listings;
        std::size_t at = 0;      // the place that goes next, or waits for its answer
        bool asked = false;      // its request waits for an answer
        bool retrying = false;   // it failed once and goes again
        bool succeeded = false;  // the place before it succeeded
        Ms not_before = 0, by = 0; // steady: when the next request may and must reach the site
    };

    void fail(const std::string& what);
    const Row* first_row(const std::string& nick) const;
    std::size_t place_in_store(const std::string& nick) const;
    bool stands(const Owed& owed) const;
    void owe(Ms first_minute, Ms last_minute, const std::string* only = nullptr);
    void resume(Ms now);
    void signed_out(Ms now);
    void next_place(Ms steady);
    bool claim_holds(const std::string& nick, const std::vector<Ms>& nodes, Fate fate, Ms now);
    void check_order(const std::string& nick, Ms first, Ms now);
    void open_firing(const std::string& nick, const std::vector<Ms>& nodes, Ms now, Ms steady);
    void check_owed(Ms now);
    void check_unsent(Ms now);

    std::vector<Row> rows_;
    std::uint64_t serials_ = 0;
    Mode mode_ = Mode::Off;
    engine::RunTiming timing_;
    // The first minute the run may look at: the minute it was started in, or earlier when the
    // clock was set back since.
    Ms window_from_ = 0;
    // The minute the site's sign-out stopped the run in: a new sign-in catches up from there.
    Ms paused_at_ = 0;
    std::set<Owed> owed_;
    std::set<Node> handled_, deferred_, unsent_;
    std::optional<Firing> firing_;
    // The last firing that ended, for what a stray request is told.
    std::string last_firing_;
    // Nodes told missed just now, with their moment: a firing of the same plan at that moment
    // is ordered by them as well.
    std::optional<std::pair<std::string, Ms>> missed_now_;
    Ms missed_now_at_ = 0;
    // What the run last showed: running or not.
    bool shown_running_ = false;
    bool sign_out_to_check_ = false;
    int sign_outs_ = 0;
    std::string failure_;
};

} // namespace sim
