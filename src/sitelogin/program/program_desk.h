#pragma once
// The program's side of the login desk: the requests through the program's runner, the agent
// ID into its session, the account into pz.ini once the program's own check of the back office
// has found the agent signed in after the pair was offered.

#include "sitelogin/protocol/login_desk.h"

#include <memory>
#include <optional>

namespace http { class RequestRunner; }
namespace site {
struct SiteHosts;
class SiteSession;
} // namespace site
namespace store { class SettingsFile; }

namespace sitelogin::program {

class ProgramDesk final : public protocol::LoginDesk {
public:
    // All of these outlive the desk. The first page follows the session's start address.
    ProgramDesk(http::RequestRunner& runner, const site::SiteHosts& hosts, site::SiteSession& session,
                const store::SettingsFile& settings)
        : runner_(runner), hosts_(hosts), session_(session), settings_(settings) {}

    std::string first_page() override;
    bool read_agent_id() override;
    bool signed_in() override;
    protocol::Account saved_account() const override;
    void offer_account(const protocol::Account& account) override;

private:
    struct Offer {
        // Counts the offers, withdrawals among them: a check saves only the one it began with.
        unsigned long long number = 0;
        std::optional<protocol::Account> account;
    };

    // Runs `check`; when it found an agent, the pair offered before it began is saved unless
    // another offer came meanwhile.
    template <typename Check>
    bool saving_the_offer(Check check);

    http::RequestRunner& runner_;
    const site::SiteHosts& hosts_;
    site::SiteSession& session_;
    const store::SettingsFile& settings_;
    // Apart from the desk: a check waits with the event loop running, and the desk may be gone
    // when it returns.
    std::shared_ptr<Offer> offer_ = std::make_shared<Offer>();
};

} // namespace sitelogin::program
