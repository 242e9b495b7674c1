/*
 * Implements the program's side of the login desk: the page and sign-in checks run the site
 * helpers through the program's runner, hosts and session, and an offered account waits in a
 * counted offer. A check that finds the agent saves the pair offered before it began, unless a
 * newer offer came while it waited.
 */
#include "sitelogin/program/program_desk.h"

#include "site/sign_in.h"
#include "store/settings.h"
#include "store/settings_keys.h"

namespace sitelogin::program {

using namespace protocol;

namespace keys = store::keys;

namespace {

Account account_in(const store::SettingsFile& settings) {
    return {settings.read(keys::kSiteSection, keys::kUser), settings.read(keys::kSiteSection, keys::kPassword)};
}

void save(const store::SettingsFile& settings, const Account& account) {
    if (account_in(settings) == account)
        return;
    // The password is written only after the user was, so a failed write leaves the old pair
    // whole.
    if (settings.write(keys::kSiteSection, keys::kUser, account.user))
        settings.write(keys::kSiteSection, keys::kPassword, account.password);
}

} // namespace

template <typename Check>
bool ProgramDesk::saving_the_offer(Check check) {
    // Taken before the check: number 3 at start, and an offer during the check makes it 4, so
    // nothing is saved.
    const std::shared_ptr<Offer> offer = offer_;
    const Offer checked = *offer;
    const store::SettingsFile& settings = settings_;
    const bool found = check();
    // Only what outlives the desk from here on.
    if (found && checked.account && offer->number == checked.number) {
        // Cleared so a later check does not save the same pair again.
        offer->account.reset();
        save(settings, *checked.account);
    }
    return found;
}

std::string ProgramDesk::first_page() { return site::first_page(runner_, hosts_, session_); }

bool ProgramDesk::read_agent_id() {
    return saving_the_offer([&runner = runner_, &hosts = hosts_, &session = session_] {
        return site::read_agent_id(runner, hosts, session);
    });
}

bool ProgramDesk::signed_in() {
    return saving_the_offer(
        [&runner = runner_, &hosts = hosts_, &session = session_] { return site::signed_in(runner, hosts, session); });
}

Account ProgramDesk::saved_account() const { return account_in(settings_); }

void ProgramDesk::offer_account(const Account& account) {
    // Counts withdrawals too, so a check under way saves nothing.
    ++offer_->number;
    offer_->account = savable(account) ? std::optional<Account>(account) : std::nullopt;
}

} // namespace sitelogin::program
