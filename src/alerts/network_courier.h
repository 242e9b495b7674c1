#pragma once
// The program's courier. The robots, the webhook and the mail go out as transfers of their own
// on the network's multi handle, off the cookie jar, each with its own time limit; Apprise runs
// as a command. Nothing waits: a send returns at once and its end arrives from the event loop.

#include "alerts/courier.h"

#include <QObject>

#include <filesystem>
#include <memory>
#include <string>

namespace common { class Clock; }
namespace http { class Network; }

namespace alerts {

struct CourierOptions {
    // How long one attempt may take, in milliseconds.
    int post_time_limit_ms = 20000;
    int mail_time_limit_ms = 60000;
    int apprise_time_limit_ms = 60000;
    // Certificates to trust instead of the system's (tests' own servers); empty: the system's.
    // A mail channel's own certificate file is trusted besides these.
    std::filesystem::path ca_file;
    // The Apprise command; found on PATH when only a name.
    std::string apprise_command = "apprise";
};

class NetworkCourier final : public QObject, public Courier {
public:
    // The network and the clock must outlive the courier.
    NetworkCourier(http::Network& network, const common::Clock& clock, CourierOptions options = {});
    ~NetworkCourier() override;
    NetworkCourier(const NetworkCourier&) = delete;
    NetworkCourier& operator=(const NetworkCourier&) = delete;

    void send(ChannelKind kind, const ChannelSettings& channel, const Outgoing& message,
              std::function<void(SendResult)> done) override;
    bool available(ChannelKind kind) const override;

    // Attempts under way.
    std::size_t sending() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace alerts
