#include "alert-sim/alert_sim.h"

#include "common/text.h"
#include "stand-in/loopback.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <cstdio>
#include <filesystem>

#ifndef QICHENG_ALERT_SIM_SCRIPT
#define QICHENG_ALERT_SIM_SCRIPT ""
#endif

namespace alertsim {
namespace {

// The system's Python, where Debian installs python3-aiosmtpd; another one first on PATH (a
// user's own) may not have it.
QString python() {
    return std::filesystem::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}

} // namespace

AlertSim::AlertSim() = default;
AlertSim::~AlertSim() { stop(); }

bool AlertSim::start() {
    const std::string script = standin::script_path("alert-sim", "alert_sim.py", QICHENG_ALERT_SIM_SCRIPT);
    if (!process_.start(python(), script, {}))
        return false;
    static const QRegularExpression ports(
        QStringLiteral("^http=(\\d+) https=(\\d+) smtp=(\\d+) smtps=(\\d+) ca=(.+)$"));
    const QRegularExpressionMatch match = ports.match(process_.read_announcement("PORTS "));
    if (match.hasMatch()) {
        http_port_ = match.captured(1).toInt();
        https_port_ = match.captured(2).toInt();
        smtp_port_ = match.captured(3).toInt();
        smtps_port_ = match.captured(4).toInt();
        ca_file_ = match.captured(5).toStdString();
        return true;
    }
    std::fprintf(stderr, "alert stand-ins: no ports announced\n");
    stop();
    return false;
}

void AlertSim::stop() { process_.stop(); }

std::string AlertSim::url(const std::string& path, bool secure) const {
    return std::string(secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(secure ? https_port_ : http_port_) + path;
}

bool AlertSim::control(const std::string& path_and_query, std::string* body) const {
    return standin::control_call(http_port_, "__ctl", path_and_query, body);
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
