/*
 * Answers the login desk in the program's own process: each site question goes to a site function
 * with the desk's runner, hosts and session, and the account is the user and password in the
 * settings' site section.
 */
#include "browserlink/program_desk.h"

#include "site/sign_in.h"
#include "store/settings.h"
#include "store/settings_keys.h"

namespace browserlink {

namespace keys = store::keys;

std::string ProgramDesk::first_page() { return site::first_page(runner_, hosts_, session_); }

bool ProgramDesk::read_agent_id() { return site::read_agent_id(runner_, hosts_, session_); }

bool ProgramDesk::signed_in() { return site::signed_in(runner_, hosts_, session_); }

Account ProgramDesk::saved_account() const {
    return {settings_.read(keys::kSiteSection, keys::kUser), settings_.read(keys::kSiteSection, keys::kPassword)};
}

// Writes nothing for an account savable() refuses or one already saved; a failed user write skips
// the password.
bool ProgramDesk::save_account(const Account& account) {
    if (!savable(account) || saved_account() == account)
        return false;
    return settings_.write(keys::kSiteSection, keys::kUser, account.user) &&
           settings_.write(keys::kSiteSection, keys::kPassword, account.password);
}

} // namespace browserlink
