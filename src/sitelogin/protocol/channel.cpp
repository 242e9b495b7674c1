#include "sitelogin/protocol/channel.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sitelogin::protocol {

// The socket is read and written here directly rather than through Qt's local socket: a write that
// finds the other side gone must not close the socket before what that side sent last has been
// read, and Qt's does close it then.
Channel::Channel(int fd, QObject* parent) : QObject(parent), fd_(fd) {
    const int flags = fd_ < 0 ? -1 : ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) {
        close();
        return;
    }
    readable_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(readable_, &QSocketNotifier::activated, this, &Channel::read_available);
    writable_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
    writable_->setEnabled(false);
    connect(writable_, &QSocketNotifier::activated, this, &Channel::write_out);
}

Channel::~Channel() { close(); }

bool Channel::open() const { return !ended_; }

bool Channel::send(const std::string& frame) {
    if (ended_ || cannot_write_)
        return false;
    out_ += frame;
    write_out();
    return !ended_ && !cannot_write_;
}

void Channel::write_out() {
    while (!ended_ && !out_.empty()) {
        const ssize_t written = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written > 0) {
            out_.erase(0, static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            writable_->setEnabled(true);
            return;
        }
        // The other side is gone. What it sent before it went is still read; the reader finds
        // the end of the stream after it.
        cannot_write_ = true;
        out_.clear();
        break;
    }
    if (writable_)
        writable_->setEnabled(false);
}

bool Channel::flush(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!ended_ && !out_.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd wait{fd_, POLLOUT, 0};
        if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0)
            break;
        write_out();
    }
    return out_.empty();
}

void Channel::take_waiting() { read_available(); }

void Channel::close() {
    ended_ = true;
    // Off before the descriptor goes; gone once the event loop comes round, as this may run
    // inside one of their signals.
    for (QSocketNotifier* notifier : {readable_, writable_})
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    readable_ = writable_ = nullptr;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    out_.clear();
}

void Channel::read_available() {
    QPointer<Channel> alive(this);
    char chunk[16384];
    while (alive && !ended_) {
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got > 0) {
            frames_.feed(std::string_view(chunk, static_cast<std::size_t>(got)));
            if (!hand_over())
                return;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // The end of the stream, after everything the other side sent, or the connection lost.
        return end(End::OtherSideGone);
    }
}

bool Channel::hand_over() {
    QPointer<Channel> alive(this);
    while (std::optional<std::string> body = frames_.next()) {
        const bool taken = received && received(*body);
        // Whoever took the body may have closed the channel, or let it go.
        if (!alive || ended_)
            return false;
        if (!taken) {
            end(End::NotAMessage);
            return false;
        }
    }
    if (frames_.oversized()) {
        end(End::Oversized);
        return false;
    }
    return true;
}

void Channel::end(End why) {
    if (ended_)
        return;
    close();
    if (ended)
        ended(why);
}

} // namespace sitelogin::protocol
