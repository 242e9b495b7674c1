#include "site-sim/simulator.h"

#include "common/text.h"
#include "stand-in/loopback.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdio>

#ifndef QICHENG_SITE_SIM_SCRIPT
#define QICHENG_SITE_SIM_SCRIPT ""
#endif

namespace sitesim {
namespace {

// ASCII-only and locale-independent: bytes outside A to Z, UTF-8 bytes included, compare as they
// are.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

// The simulator writes raw bytes as JSON strings of code points 0..255.
std::string bytes_of(const QJsonValue& value) {
    // toLatin1 turns each code point 0..255 back into the byte of that value, e.g. U+00E9 into the
    // single byte 0xE9; the explicit length keeps embedded NUL bytes.
    const QByteArray latin = value.toString().toLatin1();
    return std::string(latin.constData(), static_cast<std::size_t>(latin.size()));
}

std::string base64_bytes(const QJsonValue& value) {
    const QByteArray decoded = QByteArray::fromBase64(value.toString().toLatin1());
    return std::string(decoded.constData(), static_cast<std::size_t>(decoded.size()));
}

} // namespace

std::string RecordedRequest::header(std::string_view name) const {
    // A repeated name gives its first value, and no match gives an empty string; has_header tells
    // an empty value from an absent one.
    for (const auto& [key, value] : headers)
        if (same_ignoring_case(key, name))
            return value;
    return {};
}

bool RecordedRequest::has_header(std::string_view name) const {
    for (const auto& entry : headers)
        if (same_ignoring_case(entry.first, name))
            return true;
    return false;
}

// Everything before the first '?', or the whole target when there is none, since npos as a length
// takes the rest; e.g. "/a/b?x=1" gives "/a/b".
std::string RecordedRequest::path() const { return target.substr(0, target.find('?')); }

Simulator::Simulator() = default;

Simulator::~Simulator() { stop(); }

bool Simulator::start() {
    // A second start while the script runs with a known port launches nothing and succeeds.
    if (running())
        return true;
    const std::string script = standin::script_path("site-sim", "site_sim.py", QICHENG_SITE_SIM_SCRIPT);
    if (!process_.start(QStringLiteral("python3"), script, {QStringLiteral("--port"), QStringLiteral("0")}))
        return false;
    bool ok = false;
    // The port is known only from the "PORT " announcement; a non-numeric or zero value stops the
    // script and fails.
    port_ = process_.read_announcement("PORT ").toInt(&ok);
    if (ok && port_ > 0)
        return true;
    std::fprintf(stderr, "site simulator: no port announced\n");
    stop();
    return false;
}

void Simulator::stop() {
    process_.stop();
    // Zeroing the port keeps running() false after a stop.
    port_ = 0;
}

bool Simulator::running() const { return process_.running() && port_ > 0; }

std::string Simulator::host() const { return "127.0.0.1:" + std::to_string(port_); }

std::string Simulator::url(std::string_view path_and_query) const {
    return "http://" + host() + std::string(path_and_query);
}

std::string Simulator::percent_encode(std::string_view bytes) { return common::percent_encode(bytes); }

std::string Simulator::send_raw(std::string_view request_bytes) const {
    return standin::exchange(port_, request_bytes);
}

bool Simulator::control(const std::string& path_and_query, std::string* body) const {
    return standin::control_call(port_, "__sim", path_and_query, body);
}

bool Simulator::set_knob(const std::string& name, const std::string& value) {
    return control("knob?name=" + percent_encode(name) + "&value=" + percent_encode(value));
}

bool Simulator::reset() { return control("reset"); }

bool Simulator::clear_requests() { return control("requests?clear=1"); }

std::vector<RecordedRequest> Simulator::requests() {
    std::string body;
    std::vector<RecordedRequest> result;
    if (!control("requests", &body))
        return result;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(body.data(), static_cast<qsizetype>(body.size())));
    // Requests keep the simulator's order; a failed control call or a body that is not a JSON
    // array gives an empty vector.
    for (const QJsonValue& item : document.array()) {
        const QJsonObject object = item.toObject();
        RecordedRequest request;
        request.method = bytes_of(object.value(QStringLiteral("method")));
        request.target = bytes_of(object.value(QStringLiteral("target")));
        request.version = bytes_of(object.value(QStringLiteral("version")));
        request.body = base64_bytes(object.value(QStringLiteral("body_b64")));
        request.raw_head = base64_bytes(object.value(QStringLiteral("raw_head_b64")));
        request.connection = object.value(QStringLiteral("connection")).toInt();
        request.received_at = object.value(QStringLiteral("time")).toDouble();
        // Headers come as [name, value] pairs and keep their order and duplicates.
        for (const QJsonValue& pair : object.value(QStringLiteral("headers")).toArray()) {
            const QJsonArray entry = pair.toArray();
            request.headers.emplace_back(bytes_of(entry.at(0)), bytes_of(entry.at(1)));
        }
        result.push_back(std::move(request));
    }
    return result;
}

SessionCookie Simulator::sign_in(const std::string& user) {
    std::string body;
    if (!control("login?user=" + percent_encode(user), &body))
        return {};
    const QJsonObject object =
        QJsonDocument::fromJson(QByteArray(body.data(), static_cast<qsizetype>(body.size()))).object();
    // A failed call gives an empty cookie; a name or value missing from the answer stays empty.
    return {object.value(QStringLiteral("name")).toString().toStdString(),
            object.value(QStringLiteral("value")).toString().toStdString()};
}

bool Simulator::sign_out_everywhere() { return control("sign_out"); }

std::string Simulator::respond_url(int status, const std::vector<std::string>& header_lines,
                                   std::string_view body) const {
    // Each header line becomes its own percent-encoded header= parameter, in the given order, and
    // body= is appended even when empty.
    std::string address = url("/__sim/respond?status=" + std::to_string(status));
    for (const auto& line : header_lines)
        address += "&header=" + percent_encode(line);
    address += "&body=" + percent_encode(body);
    return address;
}

// Tab-separated fields of a Netscape cookies.txt line: domain, subdomains flag, path, secure flag,
// expiry, name, value.
std::string Simulator::netscape_cookie_line(const SessionCookie& cookie) const {
    // Host-only, every path, not secure, a session cookie; the prefix keeps its HttpOnly flag.
    return "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\t" + cookie.name + "\t" + cookie.value;
}

} // namespace sitesim
