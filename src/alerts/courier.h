#pragma once
// Sends one message over one channel and tells how it went. The alert centre and the settings
// window's test button go through it; the program's is network_courier.h.

#include "alerts/alert_settings.h"
#include "alerts/alert_texts.h"
#include "alerts/channel_messages.h"

#include <functional>

namespace alerts {

class Courier {
public:
    virtual ~Courier() = default;
    // Returns at once; `done` runs exactly once, from the event loop (never inside send()),
    // unless the courier goes first.
    virtual void send(ChannelKind kind, const ChannelSettings& channel, const Outgoing& message,
                      std::function<void(SendResult)> done) = 0;
    // Whether the channel can be used on this machine (Apprise: its command is installed).
    virtual bool available(ChannelKind kind) const = 0;
};

} // namespace alerts
