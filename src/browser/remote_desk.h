#pragma once
// The login desk as the browser process has it: every request to the site is the program's to
// make, so each question goes over the socket and waits, with the event loop running, for its
// answer. The account saved is the one the program started the browser with; a pair sent from
// the login page goes to the program, which saves it once its own check finds the agent signed in.

#include "browserlink/channel.h"
#include "browserlink/login_desk.h"

#include <cstdint>
#include <map>

class QEventLoop;

namespace browser {

class RemoteDesk final : public browserlink::LoginDesk {
public:
    RemoteDesk(browserlink::Channel& channel, browserlink::Account saved)
        : channel_(channel), saved_(std::move(saved)) {}
    ~RemoteDesk() override;
    RemoteDesk(const RemoteDesk&) = delete;
    RemoteDesk& operator=(const RemoteDesk&) = delete;

    std::string first_page() override { return ask(browserlink::Question::FirstPage).page; }
    bool read_agent_id() override { return ask(browserlink::Question::AgentId).yes; }
    bool signed_in() override { return ask(browserlink::Question::SignedIn).yes; }
    browserlink::Account saved_account() const override { return saved_; }
    void offer_account(const browserlink::Account& account) override;

    // The program's answer to a question; one nobody waits for any more is dropped.
    void take(const browserlink::Answer& answer);
    // The program has gone: every question waiting gets an empty answer (no page, no).
    void program_gone();

private:
    browserlink::Answer ask(browserlink::Question question);

    struct Waiting {
        QEventLoop* loop;
        browserlink::Answer* answer;
    };

    browserlink::Channel& channel_;
    const browserlink::Account saved_;
    std::uint32_t next_serial_ = 1;
    std::map<std::uint32_t, Waiting> waiting_;
};

} // namespace browser
