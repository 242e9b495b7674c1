#include "alert-sim/alert_sim.h"

#include "common/text.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#ifndef QICHENG_ALERT_SIM_SCRIPT
#define QICHENG_ALERT_SIM_SCRIPT ""
#endif

namespace alertsim {
namespace {

constexpr int kStartLimitMs = 15000;

std::string script_path() {
    if (const char* source = std::getenv("QICHENG_SOURCE_DIR"); source && *source) {
        const auto path = std::filesystem::path(source) / "tools" / "alert-sim" / "alert_sim.py";
        if (std::filesystem::exists(path))
            return path.string();
    }
    return QICHENG_ALERT_SIM_SCRIPT;
}

// The system's Python, where Debian installs python3-aiosmtpd; another one first on PATH (a
// user's own) may not have it.
QString python() {
    return std::filesystem::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}

// One request over a new connection, everything until the stand-in closes it.
std::string ask(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string received;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        char buffer[65536];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd waiting{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
                break;
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return received;
}

} // namespace

AlertSim::AlertSim() = default;
AlertSim::~AlertSim() { stop(); }

bool AlertSim::start() {
    const std::string script = script_path();
    if (script.empty() || !std::filesystem::exists(script)) {
        std::fprintf(stderr, "alert stand-ins: script not found (%s)\n", script.c_str());
        return false;
    }
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start(python(), {QString::fromStdString(script), QStringLiteral("--watch-stdin")});
    const QDeadlineTimer deadline(kStartLimitMs);
    const QRegularExpression line(QStringLiteral("^PORTS http=(\\d+) https=(\\d+) smtp=(\\d+) smtps=(\\d+) ca=(.+)$"));
    while (!deadline.hasExpired() && process_->state() != QProcess::NotRunning) {
        if (!process_->canReadLine()) {
            process_->waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
            continue;
        }
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(process_->readLine().trimmed()));
        if (match.hasMatch()) {
            http_port_ = match.captured(1).toInt();
            https_port_ = match.captured(2).toInt();
            smtp_port_ = match.captured(3).toInt();
            smtps_port_ = match.captured(4).toInt();
            ca_file_ = match.captured(5).toStdString();
            return true;
        }
    }
    std::fprintf(stderr, "alert stand-ins: no ports announced\n");
    stop();
    return false;
}

void AlertSim::stop() {
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning) {
        process_->closeWriteChannel();
        if (!process_->waitForFinished(3000)) {
            process_->kill();
            process_->waitForFinished(3000);
        }
    }
    process_.reset();
}

std::string AlertSim::url(const std::string& path, bool secure) const {
    return std::string(secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(secure ? https_port_ : http_port_) + path;
}

bool AlertSim::control(const std::string& path_and_query, std::string* body) const {
    const std::string answer = ask(http_port_, "GET /__ctl/" + path_and_query +
                                                   " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const std::size_t head_end = answer.find("\r\n\r\n");
    if (head_end == std::string::npos || !answer.starts_with("HTTP/1.1 200 "))
        return false;
    if (body)
        *body = answer.substr(head_end + 4);
    return true;
}

bool AlertSim::set_knob(const std::string& name, const std::string& value) {
    return control("knob?name=" + common::percent_encode(name) + "&value=" + common::percent_encode(value));
}

bool AlertSim::reset() { return control("reset"); }

QJsonArray AlertSim::control_array(const std::string& path_and_query) {
    std::string body;
    if (!control(path_and_query, &body))
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(body)).array();
}

QJsonArray AlertSim::requests(bool clear) { return control_array(clear ? "requests?clear=1" : "requests"); }
QJsonArray AlertSim::mails(bool clear) { return control_array(clear ? "mails?clear=1" : "mails"); }

} // namespace alertsim
