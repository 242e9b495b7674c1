#include "alert-sim/alert_sim.h"

#include "common/text.h"
#include "stand-in/loopback.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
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

// Says why only when it failed: it draws lines of dashes as it makes a key.
bool openssl(const QStringList& arguments) {
    QProcess process;
    // Merged channels, so the single readAll after a failure holds both output streams.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // Each call gets 30 s; a timeout, crash or non-zero exit counts as failure.
    const bool done = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!done)
        std::fprintf(stderr, "openssl %s: %s\n", qPrintable(arguments.join(QLatin1Char(' '))), process.readAll().constData());
    return done;
}

} // namespace

std::optional<ThrowawayAuthority> make_throwaway_authority(const std::string& folder) {
    const QString in = QString::fromStdString(folder) + QLatin1Char('/');
    // Both certificates get a fresh unencrypted P-256 key (-nodes) and are valid for two days.
    const QStringList new_key{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                              QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                              QStringLiteral("-days"), QStringLiteral("2")};
    const bool made =
        openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + new_key +
                QStringList{QStringLiteral("-keyout"), in + QStringLiteral("ca.key"), QStringLiteral("-out"), in + QStringLiteral("ca.pem"),
                            QStringLiteral("-subj"), QStringLiteral("/CN=Throwaway Company Root"), QStringLiteral("-addext"),
                            QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                            QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}) &&
        openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + new_key +
                QStringList{QStringLiteral("-keyout"), in + QStringLiteral("server.key"), QStringLiteral("-out"),
                            in + QStringLiteral("server.pem"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                            QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-addext"),
                            QStringLiteral("basicConstraints=CA:FALSE"), QStringLiteral("-CA"), in + QStringLiteral("ca.pem"),
                            QStringLiteral("-CAkey"), in + QStringLiteral("ca.key")}) &&
        openssl({QStringLiteral("x509"), QStringLiteral("-in"), in + QStringLiteral("ca.pem"), QStringLiteral("-outform"),
                 QStringLiteral("DER"), QStringLiteral("-out"), in + QStringLiteral("ca.der")});
    if (!made)
        return std::nullopt;
    QFile chain(in + QStringLiteral("server-chain.pem"));
    QFile certificate(in + QStringLiteral("server.pem")), key(in + QStringLiteral("server.key"));
    // The chain file holds the server certificate followed by its key; any open or write failure
    // gives nothing.
    if (!chain.open(QIODevice::WriteOnly) || !certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly) ||
        chain.write(certificate.readAll() + key.readAll()) < 0)
        return std::nullopt;
    return ThrowawayAuthority{folder + "/ca.pem", folder + "/ca.der", folder + "/server-chain.pem"};
}

AlertSim::AlertSim() = default;
AlertSim::~AlertSim() { stop(); }

bool AlertSim::start() {
    const std::string script = standin::script_path("alert-sim", "alert_sim.py", QICHENG_ALERT_SIM_SCRIPT);
    if (!process_.start(python(), script, {}))
        return false;
    // The announcement text must match exactly, e.g. "http=8001 https=8002 smtp=8003 smtps=8004
    // ca=/tmp/a/ca.pem"; the CA path takes the rest of the line, spaces included. Static, so
    // compiled once.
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
    // A missing or malformed announcement stops the script that was started before failure is
    // reported.
    stop();
    return false;
}

void AlertSim::stop() { process_.stop(); }

std::string AlertSim::url(const std::string& path, bool secure) const {
    return std::string(secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(secure ? https_port_ : http_port_) + path;
}

bool AlertSim::control(const std::string& path_and_query, std::string* body) const {
    // All control calls use the plain HTTP port under the "__ctl" prefix, whatever the test itself
    // uses.
    return standin::control_call(http_port_, "__ctl", path_and_query, body);
}

bool AlertSim::set_knob(const std::string& name, const std::string& value) {
    // Name and value are percent-encoded so an & or = inside them cannot split the query.
    return control("knob?name=" + common::percent_encode(name) + "&value=" + common::percent_encode(value));
}

bool AlertSim::reset() { return control("reset"); }

QJsonArray AlertSim::control_array(const std::string& path_and_query) {
    std::string body;
    if (!control(path_and_query, &body))
        return {};
    // A body that is not a JSON array gives an empty array, the same as a failed call.
    return QJsonDocument::fromJson(QByteArray::fromStdString(body)).array();
}

QJsonArray AlertSim::requests(bool clear) { return control_array(clear ? "requests?clear=1" : "requests"); }
QJsonArray AlertSim::mails(bool clear) { return control_array(clear ? "mails?clear=1" : "mails"); }

} // namespace alertsim
