#pragma once
// The program's side of the login desk: the requests through the program's runner, the agent
// ID into its session, the account into pz.ini.

#include "browserlink/login_desk.h"

namespace http { class RequestRunner; }
namespace site {
struct SiteHosts;
class SiteSession;
} // namespace site
namespace store { class SettingsFile; }

namespace browserlink {

class ProgramDesk final : public LoginDesk {
public:
    // All of these outlive the desk. The first page follows the session's start address.
    ProgramDesk(http::RequestRunner& runner, const site::SiteHosts& hosts, site::SiteSession& session,
                const store::SettingsFile& settings)
        : runner_(runner), hosts_(hosts), session_(session), settings_(settings) {}

    std::string first_page() override;
    bool read_agent_id() override;
    bool signed_in() override;
    Account saved_account() const override;
    bool save_account(const Account& account) override;

private:
    http::RequestRunner& runner_;
    const site::SiteHosts& hosts_;
    site::SiteSession& session_;
    const store::SettingsFile& settings_;
};

} // namespace browserlink
