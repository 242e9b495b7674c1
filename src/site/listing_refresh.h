#pragma once
// The listing refresh request: one GET to the back office's refresh action per listing, its
// answer reduced to the outcome text the run logs and compares with "刷新成功".

#include "engine/refresher.h"
#include "site/hosts.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace http {
class PendingRequest;
class RequestRunner;
} // namespace http

namespace site {

class SiteSession;

inline constexpr const char* kNotSignedIn = "未登录账号";

using engine::RefreshOutcome;

// The refresh address for one listing: "[agent]" then "[id]" replaced. Letters, digits and
// "-._~" go in unchanged; every other byte of the value's GBK form is percent-encoded.
std::string refresh_url(const SiteHosts& hosts, std::string_view agent_id, std::string_view listing_id);

// Classifies an answer already decoded to UTF-8, in this order: "请先登录" means signed out;
// "('刷新成功！" means success; otherwise the text between the first "('" and the next "'".
RefreshOutcome classify_refresh_answer(std::string_view answer);

// The run's side of the site: refresh requests and the agent ID they carry, each a request of
// the runner whose answer comes back through the event loop. One request at a time.
class ListingRefresher final : public engine::Refresher {
public:
    // `time_limit_seconds` is the request runner's limit; empty keeps its default of 60 s
    // (tests shorten it to see a silent site without waiting a minute).
    ListingRefresher(http::RequestRunner& runner, SiteHosts hosts, SiteSession& session,
                     std::optional<int> time_limit_seconds = {});
    ~ListingRefresher() override;
    ListingRefresher(const ListingRefresher&) = delete;
    ListingRefresher& operator=(const ListingRefresher&) = delete;

    void refresh_listing(const std::string& listing_id, std::function<void(RefreshOutcome)> done) override;
    bool knows_agent_id() const override;
    void read_agent_id(std::function<void(engine::AgentIdRead)> done) override;
    void cancel() override;

private:
    http::RequestRunner& runner_;
    SiteHosts hosts_;
    SiteSession& session_;
    std::optional<int> time_limit_seconds_;
    std::unique_ptr<http::PendingRequest> pending_;
};

} // namespace site
