#pragma once
// What the site layer holds in memory between requests: the signed-in agent's ID and the
// address the site login window opens on. Both are empty at start and never stored.

#include <QObject>

#include <string>

namespace site {

class SiteSession final : public QObject {
    Q_OBJECT
public:
    SiteSession() = default;
    // One session per program; a copy would silently stop seeing the agent ID change.
    SiteSession(const SiteSession&) = delete;
    SiteSession& operator=(const SiteSession&) = delete;

    const std::string& agent_id() const { return agent_id_; }
    // An ID found on the back office means a browser signed in there.
    void set_agent_id(std::string id) {
        agent_id_ = std::move(id);
        if (!agent_id_.empty())
            tell_signed_in();
    }
    // A check of the back office found the session valid.
    void tell_signed_in() { Q_EMIT signed_in(); }

    const std::string& start_address() const { return start_address_; }
    void set_start_address(std::string address) { start_address_ = std::move(address); }

Q_SIGNALS:
    // The site knows the agent: an agent ID was read, or a sign-in check found the session valid.
    void signed_in();

private:
    std::string agent_id_;
    std::string start_address_;
};

} // namespace site
