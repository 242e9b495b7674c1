#include "run_model.h"

#include "common/text.h"

#include <algorithm>

namespace sim {
namespace {

// A waiting node (no agent ID yet) may still fire within the 30 minutes, and the ID is read again
// a minute after a read that found nothing: past this it must have fired or been missed.
constexpr Ms kLongestDeferral = 32 * kMinute;
// A request the run sends at once reaches the site within this.
constexpr Ms kPromptly = 100;
// The run looks no further back than a month when the clock jumps forward.
constexpr Ms kLookBack = 30 * kDay;

// The IDs as the site knows them: the pieces between commas without the blanks (half- and
// full-width) around them; a piece left empty is no ID.
std::vector<std::string> listings_of(const std::string& text) {
    static const std::string blanks[] = {" ", "\u3000"};
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t comma = std::min(text.find(',', from), text.size());
        std::string piece = text.substr(from, comma - from);
        for (bool trimmed = true; trimmed;) {
            trimmed = false;
            for (const std::string& blank : blanks) {
                if (piece.starts_with(blank)) {
                    piece.erase(0, blank.size());
                    trimmed = true;
                }
                if (piece.ends_with(blank)) {
                    piece.erase(piece.size() - blank.size());
                    trimmed = true;
                }
            }
        }
        if (!piece.empty())
            out.push_back(std::move(piece));
        from = comma + 1;
    }
    return out;
}

long long leading_number(const std::string& text) {
    long long n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            break;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Every minute of the day whose "HH:MM" stands anywhere in the text, found the slow way.
std::bitset<1440> node_minutes_of(const std::string& times) {
    std::bitset<1440> nodes;
    for (int m = 0; m < 1440; ++m) {
        if (times.find(common::two_digits(m / 60) + ":" + common::two_digits(m % 60)) != std::string::npos)
            nodes.set(static_cast<std::size_t>(m));
    }
    return nodes;
}

std::string node_text(const std::string& nick, Ms node) { return "「" + nick + "」 " + clock_text(node); }

const char* mode_text(RunModel::Mode mode) {
    switch (mode) {
    case RunModel::Mode::Off: return "stopped";
    case RunModel::Mode::On: return "running";
    case RunModel::Mode::Stopping: return "stopping";
    case RunModel::Mode::AwaitingSignIn: return "stopped by the site's sign-out";
    }
    return "?";
}

} // namespace

std::vector<std::string> selection_of(const PlanFields& plan, const std::string& progress) {
    const std::vector<std::string> ids = listings_of(plan.id);
    if (plan.sort == "1")
        return ids;
    if (plan.sort != "2" || ids.empty())
        return {};
    const long long wanted = leading_number(plan.num);
    std::vector<std::string> batch;
    const auto found = progress.empty() ? ids.end() : std::ranges::find(ids, progress);
    if (found != ids.end()) {
        for (auto id = found + 1; id != ids.end() && static_cast<long long>(batch.size()) < std::max(wanted, 1LL); ++id) {
            if (*id != progress)
                batch.push_back(*id);
        }
    }
    for (long long place = 0; static_cast<long long>(batch.size()) < wanted; ++place)
        batch.push_back(place < static_cast<long long>(ids.size()) ? ids[static_cast<std::size_t>(place)] : ids.front());
    return batch;
}

void RunModel::fail(const std::string& what) {
    if (failure_.empty())
        failure_ = what;
}

// --- the plan rows, in the store's order ---

const RunModel::Row* RunModel::first_row(const std::string& nick) const {
    const auto row = std::ranges::find(rows_, nick, [](const Row& r) { return r.fields.nick; });
    return row == rows_.end() ? nullptr : &*row;
}

std::size_t RunModel::place_in_store(const std::string& nick) const {
    return static_cast<std::size_t>(std::ranges::find(rows_, nick, [](const Row& r) { return r.fields.nick; }) - rows_.begin());
}

std::optional<PlanFields> RunModel::plan(const std::string& nick) const {
    const Row* row = first_row(nick);
    return row ? std::optional<PlanFields>(row->fields) : std::nullopt;
}

void RunModel::save_plan(const PlanFields& plan, Ms now) {
    delete_plan(plan.nick);
    add_raw_row(plan);
    // The run looks at the current minute of a plan saved during it, whatever it is doing.
    if (mode_ == Mode::On)
        owe(minute_of(now), minute_of(now), &plan.nick);
}

void RunModel::add_raw_row(const PlanFields& plan) {
    rows_.push_back({++serials_, plan, node_minutes_of(plan.times), {}});
}

void RunModel::delete_plan(const std::string& nick) {
    std::erase_if(rows_, [&](const Row& row) { return row.fields.nick == nick; });
}

// An obligation lapses once its plan's row is gone or saved anew: the run may then fire for the
// node or not, by the plan it finds.
bool RunModel::stands(const Owed& owed) const {
    const Row* row = first_row(owed.nick);
    return row && row->serial == owed.serial;
}

void RunModel::owe(Ms first_minute, Ms last_minute, const std::string* only) {
    for (Ms m = first_minute; m <= last_minute; m += kMinute) {
        const auto minute = static_cast<std::size_t>(minute_of_day(m));
        std::set<std::string> seen;
        for (const Row& row : rows_) {
            if (seen.insert(row.fields.nick).second && (!only || *only == row.fields.nick) && row.nodes.test(minute))
                owed_.insert({row.fields.nick, minute_of(m), row.serial});
        }
    }
}

// --- what the simulation did ---

void RunModel::start(Ms now) {
    // While a run is active or finishing its firing the button is disabled.
    if (mode_ == Mode::On || mode_ == Mode::Stopping)
        return;
    mode_ = Mode::On;
    owed_.clear();
    deferred_.clear();
    // Nodes of earlier minutes passed before the run began.
    window_from_ = minute_of(now);
    owe(window_from_, window_from_);
}

bool RunModel::stop() {
    const bool at_once = !firing_;
    if (mode_ == Mode::On && firing_)
        mode_ = Mode::Stopping;
    else if (mode_ != Mode::Stopping)
        mode_ = Mode::Off;
    owed_.clear();
    deferred_.clear();
    return at_once;
}

void RunModel::sign_in(Ms now) {
    if (mode_ == Mode::AwaitingSignIn)
        resume(now);
}

// The run goes on where the sign-out left it: what came due meanwhile fires late or is missed.
void RunModel::resume(Ms now) {
    mode_ = Mode::On;
    owe(paused_at_ + kMinute, minute_of(now));
}

void RunModel::wall_moved(Ms from, Ms to) {
    if (to > from && mode_ == Mode::On)
        owe(std::max(minute_of(from) + kMinute, minute_of(to) - kLookBack), minute_of(to));
    if (to < from && mode_ != Mode::Off)
        window_from_ = std::min(window_from_, minute_of(to));
}

// --- the site ---

void RunModel::request(const std::string& id, Ms steady) {
    if (mode_ == Mode::Off || mode_ == Mode::AwaitingSignIn)
        return fail("listing " + id + " sent while the run is " + mode_text(mode_));
    if (!firing_)
        return fail("listing " + id + " sent outside a firing" +
                    (last_firing_.empty() ? "" : " (after the firing of 「" + last_firing_ + "」 had ended)"));
    Firing& f = *firing_;
    const std::string where = "「" + f.nick + "」 place " + std::to_string(f.at + 1) + " of " + std::to_string(f.listings.size());
    if (f.asked)
        return fail("listing " + id + " sent before the last request of " + where + " was answered");
    if (steady > f.by)
        return fail("listing " + id + " of " + where + " reached the site " + duration_text(steady - f.by) + " late");
    const std::string& due = f.listings[f.at];
    if (id != due) {
        const bool again = f.at > 0 && f.succeeded && id == f.listings[f.at - 1];
        return fail("listing " + id + " sent where " + where + " is " + due +
                    (again ? " (sent again after a success)" : f.retrying ? " (its retry)" : ""));
    }
    if (f.retrying && steady < f.not_before)
        return fail("listing " + id + " of " + where + " went again " + duration_text(steady - f.not_before + kRetryAfter) +
                    " after its failure, before a second");
    f.asked = true;
}

void RunModel::answer(Result result, Ms now, Ms steady) {
    if (!firing_ || !firing_->asked)
        return fail("the site answered a request nobody waited for");
    Firing& f = *firing_;
    f.asked = false;
    switch (result) {
    case Result::Succeeded:
        f.succeeded = true;
        return next_place(steady);
    case Result::Failed:
        f.succeeded = false;
        if (f.retrying)
            return next_place(steady);
        f.retrying = true;
        f.not_before = steady + kRetryAfter;
        f.by = steady + kRetryAfter + kPromptly;
        return;
    case Result::SignedOut:
        // Nothing more of the firing goes out.
        last_firing_ = f.nick;
        firing_.reset();
        return signed_out(now);
    case Result::Refused:
        return fail("the site answered Refused, which only the ledger says");
    }
}

void RunModel::next_place(Ms steady) {
    Firing& f = *firing_;
    f.retrying = false;
    f.not_before = steady;
    f.by = steady + kPromptly;
    if (++f.at < f.listings.size())
        return;
    // The whole selection went out: the next firing of a rotation goes on after its last ID.
    for (Row& row : rows_) {
        if (row.fields.nick == f.nick)
            row.progress = f.listings.back();
    }
    last_firing_ = f.nick;
    firing_.reset();
    if (mode_ == Mode::Stopping)
        mode_ = Mode::Off;
}

void RunModel::request_given_up() { fail("a refresh request was given up before its answer"); }

void RunModel::read() {
    if (mode_ == Mode::Off || mode_ == Mode::Stopping)
        return fail("the site was asked for the agent ID while the run is " + std::string(mode_text(mode_)));
    if (firing_)
        fail("the site was asked for the agent ID during the firing of 「" + firing_->nick + "」");
}

void RunModel::read_answer(engine::AgentIdRead read, Ms now) {
    if (read == engine::AgentIdRead::Found && mode_ == Mode::AwaitingSignIn)
        resume(now);
    else if (read == engine::AgentIdRead::SignedOut && mode_ == Mode::On)
        signed_out(now);
}

// The run stops and tells the agent once; it names every node it leaves unsent. Unless 停止 came
// first or the agent does not want it, it goes on after a new sign-in.
void RunModel::signed_out(Ms now) {
    ++sign_outs_;
    if (mode_ == Mode::On) {
        sign_out_to_check_ = true;
        mode_ = timing_.resume_after_sign_in ? Mode::AwaitingSignIn : Mode::Off;
    } else {
        mode_ = Mode::Off;
    }
    paused_at_ = minute_of(now);
}

// --- the run's claims ---

void RunModel::running_shown(bool running) {
    shown_running_ = running;
    if (running != (mode_ == Mode::On))
        fail(std::string("the run shows itself ") + (running ? "running" : "stopped") + " while it is " + mode_text(mode_));
}

void RunModel::nodes_told(const std::string& nick, const std::vector<Ms>& nodes, Fate fate, Ms now, Ms steady) {
    if (nodes.empty())
        return fail("「" + nick + "」 told of no nodes");
    const bool handles = fate == Fate::Fired || fate == Fate::Missed || fate == Fate::Unreadable;
    if (handles && !claim_holds(nick, nodes, fate, now))
        return;
    switch (fate) {
    case Fate::Fired: {
        Ms first = nodes.front();
        if (missed_now_ && missed_now_->first == nick && missed_now_at_ == steady)
            first = std::min(first, missed_now_->second);
        check_order(nick, first, now);
        open_firing(nick, nodes, now, steady);
        break;
    }
    case Fate::Missed:
        missed_now_ = {nick, nodes.front()};
        missed_now_at_ = steady;
        break;
    case Fate::Unreadable:
        if (!nick.empty())
            fail("「" + nick + "」 passed over as unreadable");
        break;
    case Fate::Deferred:
        if (mode_ != Mode::On)
            fail("nodes of 「" + nick + "」 put off while the run is " + mode_text(mode_));
        for (const Ms node : nodes) {
            if (node > now)
                fail("node " + node_text(nick, node) + " put off before it came");
            deferred_.insert({nick, node});
        }
        break;
    case Fate::Unsent:
        for (const Ms node : nodes)
            unsent_.insert({nick, node});
        break;
    }
    if (handles) {
        for (const Ms node : nodes)
            handled_.insert({nick, node});
    }
    if (fate != Fate::Missed)
        missed_now_.reset();
}

// Fired, missed or passed over: only a running run, free, for nodes of the plan as it stands
// that came during the run, each once; fired within 30 minutes, missed past them.
bool RunModel::claim_holds(const std::string& nick, const std::vector<Ms>& nodes, Fate fate, Ms now) {
    const char* what = fate == Fate::Fired ? "fired" : fate == Fate::Missed ? "missed" : "passed over";
    if (mode_ != Mode::On) {
        fail("nodes of 「" + nick + "」 " + what + " while the run is " + mode_text(mode_));
        return false;
    }
    if (firing_) {
        fail("nodes of 「" + nick + "」 " + what + " during the firing of 「" + firing_->nick + "」");
        return false;
    }
    const Row* row = first_row(nick);
    for (const Ms node : nodes) {
        const std::string text = node_text(nick, node);
        if (node > now)
            fail("node " + text + " " + what + " before it came");
        else if (node < window_from_)
            fail("node " + text + " " + what + ", before the run began at " + clock_text(window_from_));
        else if (!row || !row->nodes.test(static_cast<std::size_t>(minute_of_day(node))))
            fail("node " + text + " " + what + ", which the plan does not have");
        else if (handled_.contains({nick, node}))
            fail("node " + text + " " + what + " when it had been handled already");
        else if (fate == Fate::Fired && now - node > engine::kLatestCatchUpMs)
            fail("node " + text + " fired " + duration_text(now - node) + " late, past 30 minutes");
        else if (fate == Fate::Missed && now - node <= engine::kLatestCatchUpMs)
            fail("node " + text + " called missed only " + duration_text(now - node) + " late");
    }
    return failure_.empty();
}

// The earliest node first, and plans due at one minute in the store's order: no plan with an
// earlier node, nor one above this one with a node at its first minute, may still wait.
void RunModel::check_order(const std::string& nick, Ms first, Ms now) {
    for (const Owed& owed : owed_) {
        if (owed.nick == nick || owed.node > minute_of(now) || !stands(owed) || handled_.contains({owed.nick, owed.node}))
            continue;
        if (owed.node < first)
            return fail("「" + nick + "」 fired for " + clock_text(first) + " while " + node_text(owed.nick, owed.node) +
                        ", earlier, still waited");
        if (owed.node == first && place_in_store(owed.nick) < place_in_store(nick))
            return fail("「" + nick + "」 fired for " + clock_text(first) + " before 「" + owed.nick +
                        "」, which stands above it in the plan list");
    }
}

void RunModel::open_firing(const std::string& nick, const std::vector<Ms>& nodes, Ms now, Ms steady) {
    const Row* row = first_row(nick);
    Firing f{nick, selection_of(row->fields, row->progress)};
    if (f.listings.empty())
        return;
    // The first request waits up to the random delay after the latest node's minute began.
    const Ms delay_ends = nodes.back() + timing_.random_delay_seconds * kSecond;
    f.not_before = steady;
    f.by = steady + std::max<Ms>(0, delay_ends - now) + kPromptly;
    firing_ = std::move(f);
}

// --- quiet moments ---

void RunModel::check(Ms now, Ms steady, bool site_idle, int sign_outs_told) {
    if (firing_ && !firing_->asked && steady > firing_->by) {
        const Firing& f = *firing_;
        const std::string place = std::to_string(f.at + 1) + " of " + std::to_string(f.listings.size());
        fail(f.at == 0 && !f.retrying ? "the firing of 「" + f.nick + "」 sent nothing"
             : f.retrying             ? "「" + f.nick + "」 place " + place + " (" + f.listings[f.at] + ") failed and did not go again"
                                      : "the firing of 「" + f.nick + "」 stopped before place " + place + " (" +
                                            f.listings[f.at] + ")");
    }
    if (sign_out_to_check_)
        check_unsent(now);
    // A run finishing its firing after 停止 still shows itself running.
    if (shown_running_ != (mode_ == Mode::On || mode_ == Mode::Stopping))
        fail(std::string("the run shows itself ") + (shown_running_ ? "running" : "stopped") + " while it is " +
             mode_text(mode_));
    if (sign_outs_told != sign_outs_)
        fail("the agent was told of " + std::to_string(sign_outs_told) + " sign-outs, the site signed the agent out " +
             std::to_string(sign_outs_) + " times");
    // Free: nothing under way at the site, no firing: every node that came due is settled.
    if (mode_ == Mode::On && !firing_ && site_idle)
        check_owed(now);
}

void RunModel::check_owed(Ms now) {
    std::erase_if(owed_, [&](const Owed& owed) {
        if (!stands(owed) || handled_.contains({owed.nick, owed.node}))
            return true;
        // The clock went back before the run got to it: due again when the clock gets there.
        if (owed.node > minute_of(now))
            return false;
        if (deferred_.contains({owed.nick, owed.node}) && now - owed.node <= kLongestDeferral)
            return false;
        fail("node " + node_text(owed.nick, owed.node) + " came due and was neither sent nor logged");
        return true;
    });
}

// Stopped by the site's sign-out: every node owed and not handled is named.
void RunModel::check_unsent(Ms now) {
    for (const Owed& owed : owed_) {
        if (stands(owed) && owed.node <= minute_of(now) && !handled_.contains({owed.nick, owed.node}) &&
            !unsent_.contains({owed.nick, owed.node}))
            fail("signed out, and node " + node_text(owed.nick, owed.node) + " left without a line");
    }
    sign_out_to_check_ = false;
    unsent_.clear();
    if (mode_ == Mode::Off) {
        owed_.clear();
        deferred_.clear();
    }
}

std::optional<Ms> RunModel::next_look(Ms now, Ms steady) const {
    std::optional<Ms> look;
    const auto consider = [&](Ms at) { look = look ? std::min(*look, at) : at; };
    if (firing_ && !firing_->asked) {
        const Firing& f = *firing_;
        // A look at the moment the request may come, at its last moment, and just past it.
        const Ms last = steady < f.by ? f.by : f.by + 1;
        if (f.retrying && steady < f.not_before)
            consider(f.not_before);
        else if (f.at == 0 && !f.retrying)
            // The random delay ends at a moment only the run knows: a look every second.
            consider(std::min(steady + kSecond, last));
        else
            consider(last);
    }
    if (mode_ != Mode::On)
        return look;
    std::bitset<1440> any;
    for (const Row& row : rows_)
        any |= row.nodes;
    if (any.any()) {
        const int today = minute_of_day(now);
        for (int ahead = 1; ahead <= 1440; ++ahead) {
            if (any.test(static_cast<std::size_t>((today + ahead) % 1440))) {
                consider(steady + minute_of(now) + ahead * kMinute - now);
                break;
            }
        }
    }
    for (const auto& [nick, node] : deferred_) {
        if (!handled_.contains({nick, node}) && node + kLongestDeferral >= now)
            consider(steady + node + kLongestDeferral + 1 - now);
    }
    return look;
}

} // namespace sim
