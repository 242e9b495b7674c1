#pragma once
// One end of the private socket between the program and its browser process: frames out, frame
// bodies in, and the end of the other side. Both processes use it; what a body means is theirs
// to decode (messages.h).

#include "browserlink/messages.h"

#include <QObject>

#include <functional>
#include <string>

class QLocalSocket;

namespace browserlink {

class Channel final : public QObject {
public:
    // Takes over `fd`, one end of a connected stream socket pair.
    explicit Channel(int fd, QObject* parent = nullptr);
    ~Channel() override;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Runs for each body that arrives, from the event loop; `ended` runs once, when the other
    // side has gone or sent a frame larger than any message (`oversized`). Nothing arrives
    // after that, and nothing more is sent.
    std::function<void(const std::string& body)> received;
    std::function<void(bool oversized)> ended;

    // Queues a whole frame; it goes out as the event loop runs. False once the channel ended.
    bool send(const std::string& frame);
    // Writes what is queued, waiting up to `ms` milliseconds; true when all of it went.
    bool flush(int ms);
    // Hands over at once what the other side sent and this side has not taken yet: the end of
    // the other side's process may be told before its last messages are read.
    void take_waiting();
    // Stops at once: nothing more arrives, and `ended` does not run.
    void close();
    bool open() const;

private:
    void read_available();
    void end(bool oversized);

    QLocalSocket* socket_;
    FrameReader frames_;
    bool ended_ = false;
};

} // namespace browserlink
