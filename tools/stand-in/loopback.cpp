/*
 * Blocking exchanges with a local TCP peer: a private Socket wrapper opens one loopback
 * connection, exchange sends a whole request and collects the reply, and control_call builds a GET
 * on top of exchange and accepts only a 200 answer. Each call opens and closes its own socket, so
 * calls share no state.
 */
#include "stand-in/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace standin {
namespace {

class Socket final {
public:
    // The descriptor is close-on-exec so child processes do not inherit it; a failed socket()
    // leaves fd_ negative, which connect_to reports as false.
    Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool connect_to(int port) {
        if (fd_ < 0)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }

    bool send_all(std::string_view bytes) {
        while (!bytes.empty()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE;
            // a partial send keeps the loop going on the remaining bytes.
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // Everything until the peer closes, an error, or the deadline.
    std::string receive_all(std::chrono::milliseconds limit) {
        std::string received;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        char buffer[65536];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The time left is recomputed on each pass, so the whole loop is bounded by limit;
            // bytes already read are returned when it runs out.
            if (left.count() <= 0)
                break;
            pollfd waiting{fd_, POLLIN, 0};
            const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got < 0 && errno == EINTR)
                continue;
            // Zero means the peer closed, the normal end after "Connection: close".
            if (got <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(got));
        }
        return received;
    }

private:
    int fd_;
};

} // namespace

std::string exchange(int port, std::string_view request, std::chrono::milliseconds limit) {
    Socket socket;
    // Any failing step yields an empty string; a port of 0 or below is refused before any connect
    // is tried.
    if (port <= 0 || !socket.connect_to(port) || !socket.send_all(request))
        return {};
    return socket.receive_all(limit);
}

bool control_call(int port, std::string_view prefix, std::string_view path_and_query, std::string* body) {
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string answer = exchange(port, "GET /" + std::string(prefix) + "/" + std::string(path_and_query) +
                                                  " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
    const std::size_t head_end = answer.find("\r\n\r\n");
    if (head_end == std::string::npos || !answer.starts_with("HTTP/1.1 200 "))
        return false;
    if (body)
        *body = answer.substr(head_end + 4);
    return true;
}

} // namespace standin
