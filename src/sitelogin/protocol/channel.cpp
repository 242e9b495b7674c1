#include "sitelogin/protocol/channel.h"

#include <QLocalSocket>
#include <QPointer>

namespace sitelogin::protocol {

Channel::Channel(int fd, QObject* parent)
    : QObject(parent), socket_(new QLocalSocket(this)) {
    connect(socket_, &QLocalSocket::readyRead, this, &Channel::read_available);
    // What the other side sent before it went is still taken.
    const auto other_side_gone = [this] {
        read_available();
        end(End::OtherSideGone);
    };
    connect(socket_, &QLocalSocket::disconnected, this, other_side_gone);
    connect(socket_, &QLocalSocket::errorOccurred, this, [other_side_gone](QLocalSocket::LocalSocketError error) {
        // A full buffer is no end: the bytes go out later.
        if (error != QLocalSocket::DatagramTooLargeError && error != QLocalSocket::OperationError)
            other_side_gone();
    });
    if (!socket_->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite))
        ended_ = true;
}

Channel::~Channel() { close(); }

bool Channel::open() const { return !ended_; }

bool Channel::send(const std::string& frame) {
    if (ended_)
        return false;
    return socket_->write(frame.data(), static_cast<qint64>(frame.size())) == static_cast<qint64>(frame.size());
}

bool Channel::flush(int ms) {
    while (!ended_ && socket_->bytesToWrite() > 0)
        if (!socket_->waitForBytesWritten(ms))
            break;
    return socket_->bytesToWrite() == 0;
}

void Channel::take_waiting() {
    QPointer<Channel> alive(this);
    // Each wait reads what the system holds for the socket and hands it over as it arrives.
    while (alive && !ended_ && socket_->waitForReadyRead(0)) {
    }
    if (alive && !ended_)
        read_available();
}

void Channel::close() {
    ended_ = true;
    socket_->disconnect(this);
    socket_->abort();
}

void Channel::read_available() {
    QPointer<Channel> alive(this);
    while (!ended_ && socket_->bytesAvailable() > 0) {
        const QByteArray bytes = socket_->readAll();
        frames_.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        while (std::optional<std::string> body = frames_.next()) {
            const bool taken = received && received(*body);
            // Whoever took the body may have closed the channel, or let it go.
            if (!alive || ended_)
                return;
            if (!taken)
                return end(End::NotAMessage);
        }
        if (frames_.oversized())
            return end(End::Oversized);
    }
}

void Channel::end(End why) {
    if (ended_)
        return;
    ended_ = true;
    socket_->disconnect(this);
    socket_->abort();
    if (ended)
        ended(why);
}

} // namespace sitelogin::protocol
