#pragma once
// The login desk as the browser process has it: every request to the site is the program's to
// make, so each question goes over the socket and waits, with the event loop running, for its
// answer. The account saved is the one the program started the browser with; a pair sent from
// the login page goes to the program, which saves it once its own check finds the agent signed in.

#include "sitelogin/protocol/channel.h"
#include "sitelogin/protocol/login_desk.h"

#include <cstdint>
#include <map>

class QEventLoop;

namespace sitelogin::browser {

class RemoteDesk final : public protocol::LoginDesk {
public:
    RemoteDesk(protocol::Channel& channel, protocol::Account saved)
        : channel_(channel), saved_(std::move(saved)) {}
    ~RemoteDesk() override;
    RemoteDesk(const RemoteDesk&) = delete;
    RemoteDesk& operator=(const RemoteDesk&) = delete;

    std::string first_page() override { return ask(protocol::Question::FirstPage).page; }
    bool read_agent_id() override { return ask(protocol::Question::AgentId).yes; }
    bool signed_in() override { return ask(protocol::Question::SignedIn).yes; }
    protocol::Account saved_account() const override { return saved_; }
    void offer_account(const protocol::Account& account) override;

    // The program's answer to a question; one nobody waits for any more is dropped.
    void take(const protocol::Answer& answer);
    // The program has gone: every question waiting gets an empty answer (no page, no).
    void program_gone();

private:
    protocol::Answer ask(protocol::Question question);

    struct Waiting {
        QEventLoop* loop;
        protocol::Answer* answer;
    };

    protocol::Channel& channel_;
    const protocol::Account saved_;
    std::uint32_t next_serial_ = 1;
    std::map<std::uint32_t, Waiting> waiting_;
};

} // namespace sitelogin::browser
