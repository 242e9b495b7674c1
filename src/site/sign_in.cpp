#include "site/sign_in.h"

#include "common/encoding.h"
#include "common/text.h"
#include "http/request_runner.h"
#include "site/hosts.h"
#include "site/session.h"

namespace site {
namespace {

// Pages are GBK; searching the decoded text keeps markers on character boundaries.
std::string fetch_text(http::RequestRunner& runner, std::string url) {
    return common::from_gbk(runner.http_request(url));
}

} // namespace

std::string choose_first_page(const SiteHosts& hosts, std::string_view start_address,
                              std::string_view sale_listing_answer) {
    const std::string home = hosts.portal_home();
    if (start_address != home)
        return std::string(start_address);
    // A failed or timed-out check holds no prompt either and counts as signed in: the listing
    // page then shows the site's own prompt if it is needed.
    if (sale_listing_answer.find("请先登录！") != std::string_view::npos)
        return home;
    return hosts.sale_listing_page();
}

std::string first_page(http::RequestRunner& runner, const SiteHosts& hosts, const SiteSession& session) {
    const std::string answer = fetch_text(runner, hosts.sale_listing_page());
    return choose_first_page(hosts, session.start_address(), answer);
}

std::string agent_id_in(std::string_view top_page) { return common::text_between(top_page, "AgentId: '", "'"); }

engine::AgentIdRead take_agent_id(std::string_view top_page, SiteSession& session) {
    if (top_page.find("请先登录") != std::string_view::npos)
        return engine::AgentIdRead::SignedOut;
    std::string id = agent_id_in(top_page);
    if (id.empty())
        return engine::AgentIdRead::NoAnswer;
    session.set_agent_id(std::move(id));
    return engine::AgentIdRead::Found;
}

bool read_agent_id(http::RequestRunner& runner, const SiteHosts& hosts, SiteSession& session) {
    std::string id = agent_id_in(fetch_text(runner, hosts.top_page()));
    // A read that finds nothing (signed out, no answer, a page without the ID) keeps the ID known
    // before: a run under way goes on with it, and the site says whether it still counts.
    if (id.empty())
        return false;
    session.set_agent_id(std::move(id));
    return true;
}

bool signed_in(http::RequestRunner& runner, const SiteHosts& hosts, SiteSession& session) {
    if (agent_id_in(fetch_text(runner, hosts.top_page())).empty())
        return false;
    session.tell_signed_in();
    return true;
}

} // namespace site
