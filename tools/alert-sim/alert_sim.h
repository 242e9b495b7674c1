#pragma once
// Test support: runs the alert channels' stand-ins (alert_sim.py beside this file) on free ports
// of 127.0.0.1 and drives them through their control addresses. Never linked into the program.
// The control calls use a blocking socket of their own, so they need no event loop and never go
// through the program's network that the tests examine.

#include "stand-in/script_process.h"

#include <QJsonArray>
#include <QJsonObject>

#include <optional>
#include <string>

namespace alertsim {

// A certificate authority made for one test, and a certificate it issued for 127.0.0.1: what a
// company's own mail server shows, trusted by nobody who was not given the authority.
struct ThrowawayAuthority {
    std::string certificate;     // the authority's, PEM
    std::string certificate_der; // the same, DER
    std::string server_chain;    // the server's certificate and key, PEM: for the knob smtps_certificate
};
// Made with openssl in `folder`; nothing when openssl failed.
std::optional<ThrowawayAuthority> make_throwaway_authority(const std::string& folder);

class AlertSim final {
public:
    AlertSim();
    ~AlertSim();
    AlertSim(const AlertSim&) = delete;
    AlertSim& operator=(const AlertSim&) = delete;

    // Starts the stand-ins and waits until they listen.
    bool start();
    void stop();

    // "http://127.0.0.1:<port>" followed by `path`; over TLS with `secure`.
    std::string url(const std::string& path, bool secure = false) const;
    int smtp_port() const { return smtp_port_; }   // STARTTLS
    int smtps_port() const { return smtps_port_; } // implicit TLS
    // The certificate of every TLS server, to trust in place of the system's.
    const std::string& ca_file() const { return ca_file_; }

    // The robots' addresses with the keys the stand-ins accept by default.
    std::string wecom_url(bool secure = false) const { return url("/cgi-bin/webhook/send?key=wecom-key", secure); }
    std::string dingtalk_url() const { return url("/robot/send?access_token=ding-token"); }
    std::string feishu_url() const { return url("/open-apis/bot/v2/hook/feishu-token"); }
    std::string webhook_url() const { return url("/hook/qicheng"); }

    // Knobs (README.md): false when refused or unanswered.
    bool set_knob(const std::string& name, const std::string& value);
    bool reset();
    // What the robots and the webhook received (oldest first), and the mails.
    QJsonArray requests(bool clear = false);
    QJsonArray mails(bool clear = false);

private:
    QJsonArray control_array(const std::string& path_and_query);
    bool control(const std::string& path_and_query, std::string* body = nullptr) const;

    standin::ScriptProcess process_{"alert stand-ins"};
    int http_port_ = 0, https_port_ = 0, smtp_port_ = 0, smtps_port_ = 0;
    std::string ca_file_;
};

} // namespace alertsim
