#include "site/listing_refresh.h"

#include "common/encoding.h"
#include "common/text.h"
#include "http/request_runner.h"
#include "site/session.h"
#include "site/sign_in.h"

namespace site {

namespace {

// Digits, the IDs the site hands out, go in as they are. Anything else is sent as its GBK
// bytes percent-encoded: a stray "#" or "&" in a typed ID must not cut the query short or
// add a parameter, and a blank must not break the request line.
std::string query_value(std::string_view text) { return common::percent_encode(common::to_gbk(text)); }

} // namespace

std::string refresh_url(const SiteHosts& hosts, std::string_view agent_id, std::string_view listing_id) {
    return common::replace_all(common::replace_all(hosts.refresh_url_template(), "[agent]", query_value(agent_id)),
                               "[id]", query_value(listing_id));
}

RefreshOutcome classify_refresh_answer(std::string_view answer) {
    if (answer.find("请先登录") != std::string_view::npos)
        return {RefreshOutcome::Result::SignedOut, kNotSignedIn};
    if (answer.find("('刷新成功！") != std::string_view::npos)
        return {RefreshOutcome::Result::Succeeded, engine::kRefreshSucceeded};
    return {RefreshOutcome::Result::Failed, common::text_between(answer, "('", "'")};
}

ListingRefresher::ListingRefresher(http::RequestRunner& runner, SiteHosts hosts, SiteSession& session,
                                   std::optional<int> time_limit_seconds)
    : runner_(runner), hosts_(std::move(hosts)), session_(session), time_limit_seconds_(time_limit_seconds) {}

ListingRefresher::~ListingRefresher() = default;

void ListingRefresher::refresh_listing(const std::string& listing_id, std::function<void(RefreshOutcome)> done) {
    http::RequestOptions options;
    options.time_limit = time_limit_seconds_;
    // The request before, if any, is given up as this one replaces it.
    pending_ = runner_.send(refresh_url(hosts_, session_.agent_id(), listing_id), options,
                            [done = std::move(done)](http::Response response) {
                                // Decoded before searching, so a marker never matches across two
                                // double-byte characters.
                                done(classify_refresh_answer(common::from_gbk(response.body)));
                            });
}

bool ListingRefresher::knows_agent_id() const { return !session_.agent_id().empty(); }

void ListingRefresher::read_agent_id(std::function<void(engine::AgentIdRead)> done) {
    http::RequestOptions options;
    options.time_limit = time_limit_seconds_;
    pending_ = runner_.send(hosts_.top_page(), options, [this, done = std::move(done)](http::Response response) {
        done(take_agent_id(common::from_gbk(response.body), session_));
    });
}

void ListingRefresher::cancel() { pending_.reset(); }

} // namespace site
