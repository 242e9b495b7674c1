#pragma once
// What the site login window needs of the program: the site's requests made with the program's
// own cookie jar and request runner (the agent ID goes into the program's session), and the
// site account kept in pz.ini. The program answers in its own process (ProgramDesk); the
// browser process asks it over the socket.

#include "sitelogin/protocol/messages.h"

#include <string>

namespace sitelogin::protocol {

// Longer passwords (in GBK bytes) are never saved.
inline constexpr std::size_t kMaxSavedPasswordBytes = 20;

// Whether a pair may be saved: both parts there, the password at most 20 GBK bytes, and both
// such that pz.ini gives them back exactly (a character GBK lacks would come back as "?", be
// filled in wrong next time and never open the lock).
bool savable(const Account& account);

class LoginDesk {
public:
    virtual ~LoginDesk() = default;

    // These wait for the site with the event loop running.
    // The page the window opens on first (the start address, or from the portal home the sale
    // listing page when the browser is signed in already).
    virtual std::string first_page() = 0;
    // "我已登录": reads the agent ID into the program's session; true when one was found.
    virtual bool read_agent_id() = 0;
    // Whether the back office's top page names an agent; the session stays as it was.
    virtual bool signed_in() = 0;

    // The pair saved before (empty texts when none).
    virtual Account saved_account() const = 0;
    // The pair just sent from the site's login page, in place of the one before; a pair that
    // cannot be saved (an empty one: the attempt failed) withdraws it. It is saved only when
    // a later read_agent_id() or signed_in() finds an agent, and only if it was offered before
    // that check began and nothing replaced it meanwhile: whether the sign-in worked is the
    // back office's to say, never the window's.
    virtual void offer_account(const Account& account) = 0;
};

} // namespace sitelogin::protocol
