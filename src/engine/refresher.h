#pragma once
// How the run talks to the site: it refreshes one listing at a time and reads the agent ID the
// requests carry. Every answer comes later, from the event loop.

#include <functional>
#include <string>

namespace engine {

inline constexpr const char* kRefreshSucceeded = "刷新成功";

// What the site said to one refresh request.
struct RefreshOutcome {
    enum class Result {
        Succeeded, // counted; `text` is "刷新成功"
        Failed,    // tried once more; `text` is the site's message, possibly empty
        SignedOut, // the site asked for a sign-in; `text` is "未登录账号"
        Refused,   // never sent: more than the firing may send (see send_ledger.h)
    };
    Result result = Result::Failed;
    // What the log says of the listing; never compared.
    std::string text;
    bool operator==(const RefreshOutcome&) const = default;
};

// What reading the agent ID from the back office found.
enum class AgentIdRead {
    Found,     // the ID is now known
    SignedOut, // the site asked for a sign-in
    NoAnswer,  // no answer, or a page without the ID: the ID stays unknown
};

class Refresher {
public:
    virtual ~Refresher() = default;
    // Sends the refresh request for one listing. `done` runs once, later, from the event loop,
    // never inside this call. A new request, or cancel(), gives up the one under way, whose
    // `done` then never runs.
    virtual void refresh_listing(const std::string& listing_id, std::function<void(RefreshOutcome)> done) = 0;
    // Whether the agent ID the requests carry is known.
    virtual bool knows_agent_id() const = 0;
    // Reads the agent ID from the back office's top page, as the agent's confirmation of the
    // sign-in does; `done` as for a refresh.
    virtual void read_agent_id(std::function<void(AgentIdRead)> done) = 0;
    virtual void cancel() = 0;
};

} // namespace engine
