#pragma once
// One end of the private socket between the program and its browser process: frames out, frame
// bodies in, and the end of the other side. Both processes use it; what a body means is theirs
// to decode (messages.h). The first body its taker refuses ends the channel: a side that sent
// one thing out of turn has lost the right to be heard, and what it sent after that thing, in
// the same write or not, is never handed over.

#include "sitelogin/protocol/messages.h"

#include <QObject>

#include <functional>
#include <string>

class QSocketNotifier;

namespace sitelogin::protocol {

class Channel final : public QObject {
public:
    // Takes over `fd`, one end of a connected stream socket pair.
    explicit Channel(int fd, QObject* parent = nullptr);
    ~Channel() override;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    enum class End {
        // The other side closed its end, or went.
        OtherSideGone,
        // A frame announced more than any message.
        Oversized,
        // `received` refused a body.
        NotAMessage,
    };

    // Runs for each body that arrives, from the event loop, and says whether it was a message
    // in its place. `ended` runs once, when the channel ends for one of the reasons above.
    // Nothing arrives after that, and nothing more is sent.
    std::function<bool(const std::string& body)> received;
    std::function<void(End why)> ended;

    // Sends a whole frame: what the socket does not take at once goes out as the event loop
    // runs. False once the channel ended, or when this send found the other side gone.
    bool send(const std::string& frame);
    // Writes what is queued, waiting up to `ms` milliseconds in all; true when all of it went.
    bool flush(int ms);
    // Hands over at once what the other side sent and this side has not taken yet: the end of
    // the other side's process may be told before its last messages are read. Reads until the
    // system holds no more, and ends the channel when that is the end of the stream.
    void take_waiting();
    // Stops at once: nothing more arrives, and `ended` does not run.
    void close();
    bool open() const;

private:
    void read_available();
    void write_out();
    // Hands over the whole bodies the reader holds; false when the channel ended meanwhile.
    bool hand_over();
    void end(End why);

    int fd_;
    QSocketNotifier* readable_ = nullptr;
    QSocketNotifier* writable_ = nullptr;
    FrameReader frames_;
    // Frames the socket has not taken yet.
    std::string out_;
    bool ended_ = false;
    // A write found the other side gone; what it sent before is still read.
    bool cannot_write_ = false;
};

} // namespace sitelogin::protocol
