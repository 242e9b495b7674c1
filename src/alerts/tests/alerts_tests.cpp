// The alert channels against their local stand-ins (tools/alert-sim), the alert centre's
// merging, limit, retries and outbox, the daily summary and the watch for repeated site messages.

#include "alert-sim/alert_sim.h"
#include "alerts/alert_center.h"
#include "alerts/alert_settings.h"
#include "alerts/alert_texts.h"
#include "alerts/channel_messages.h"
#include "alerts/courier.h"
#include "alerts/daily_summary.h"
#include "alerts/network_courier.h"
#include "alerts/outbox.h"
#include "alerts/repeated_message_watch.h"
#include "common/clock.h"
#include "http/curl_global.h"
#include "http/network.h"
#include "store/plan_store.h"
#include "testsupport/clocks.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

using namespace alerts;

namespace {

namespace fs = std::filesystem;

alertsim::AlertSim* g_sim = nullptr;

std::string contents_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

mode_t mode_of(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Lets the event loop run until `done` holds or `ms` pass.
bool run_until(const std::function<bool()>& done, int ms = 10000) {
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// Lets whatever is queued run, and a little more, for "nothing else happens".
void let_events_run(int ms = 300) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

Outgoing test_message() {
    const std::int64_t now = common::SystemClock().now_ms();
    return compose({AlertKind::signed_out, "账号已掉线，刷新已停止", "网站提示账号未登录。", {}}, 1, now, now, "office-pc");
}

ChannelSettings robot(const std::string& address, const std::string& secret = {}) {
    ChannelSettings channel;
    channel.enabled = true;
    channel.address = address;
    channel.secret = secret;
    return channel;
}

ChannelSettings mailbox(MailSecurity security, const std::string& password = "auth-code") {
    ChannelSettings channel;
    channel.enabled = true;
    channel.server = "127.0.0.1";
    channel.security = security;
    channel.port = security == MailSecurity::ssl ? g_sim->smtps_port() : g_sim->smtp_port();
    channel.user = "agent@example.com";
    channel.secret = password;
    channel.recipient = "boss@example.com";
    return channel;
}

// A network of its own and a courier on it, with the real clock: the stand-ins check that a
// signature's time is within an hour of theirs.
struct Sender {
    common::SystemClock clock;
    http::Network network;
    NetworkCourier courier;

    explicit Sender(CourierOptions options = with_ca()) : courier(network, clock, std::move(options)) {}

    static CourierOptions with_ca() {
        CourierOptions options;
        options.ca_file = g_sim->ca_file();
        options.post_time_limit_ms = options.mail_time_limit_ms = options.apprise_time_limit_ms = 5000;
        return options;
    }

    SendResult send(ChannelKind kind, const ChannelSettings& channel, const Outgoing& message = test_message()) {
        std::optional<SendResult> got;
        courier.send(kind, channel, message, [&got](const SendResult& result) { got = result; });
        if (!run_until([&got] { return got.has_value(); }, 20000))
            return {false, false, "(no result)"};
        return *got;
    }
};

// A courier that answers when the test says so: for the centre's logic on its own.
class ScriptedCourier final : public Courier {
public:
    struct Sent {
        ChannelKind channel;
        Outgoing message;
        std::function<void(SendResult)> done;
    };
    void send(ChannelKind channel, const ChannelSettings&, const Outgoing& message,
              std::function<void(SendResult)> done) override {
        pending.push_back({channel, message, std::move(done)});
    }
    bool available(ChannelKind) const override { return true; }
    // Answers the oldest one that waits.
    void answer(bool delivered) {
        Sent sent = std::move(pending.front());
        pending.pop_front();
        QTimer::singleShot(0, [done = std::move(sent.done), delivered] { done({delivered, true, delivered ? "ok" : "down"}); });
    }
    std::deque<Sent> pending;
};

// A data folder with alert settings in it.
struct Folder {
    QTemporaryDir dir;
    fs::path root = dir.path().toStdString();
    AlertCenter::Files files{root / "alerts.json", root / "alert_outbox.json"};

    explicit Folder(const AlertSettings& settings = {}) { save(settings); }
    void save(const AlertSettings& settings) const { QVERIFY(save_alert_settings(files.settings, settings)); }
};

AlertSettings with_channel(ChannelKind kind, const ChannelSettings& channel) {
    AlertSettings settings;
    settings.channel(kind) = channel;
    return settings;
}

// A centre on a set clock, sending to the WeCom stand-in, with its log kept.
struct Centre {
    testsupport::ManualClock clock{{2024, 3, 5, 10, 17, 0, 0}};
    http::Network network;
    NetworkCourier courier{network, clock, Sender::with_ca()};
    Folder folder;
    std::vector<std::string> log;
    std::unique_ptr<AlertCenter> center;

    explicit Centre(const AlertSettings& settings = with_channel(ChannelKind::wecom, robot(g_sim->wecom_url())))
        : folder(settings) {
        restart();
    }
    void restart() {
        center.reset();
        center = std::make_unique<AlertCenter>(clock, courier, folder.files, "office-pc");
        center->set_log([this](const std::string& line) { log.push_back(line); });
    }
    void advance_minutes(double minutes) { clock.advance_ms(static_cast<std::int64_t>(minutes * 60'000)); }
    // The requests the stand-in got, once `count` arrived and nothing is on its way.
    int requests_once(int count) {
        run_until([&] { return g_sim->requests().size() >= count && courier.sending() == 0; });
        let_events_run(100);
        return static_cast<int>(g_sim->requests().size());
    }
};

// How many alerts a message stands for: "（共 N 次）" in its title, else one.
long long count_in(const Outgoing& message) {
    const std::string mark = "（共 ";
    const std::size_t at = message.title.find(mark);
    return at == std::string::npos ? 1 : std::stoll(message.title.substr(at + mark.size()));
}

QString content_of(const QJsonValue& request) {
    const QJsonObject json = request.toObject().value(QStringLiteral("json")).toObject();
    return json.value(QStringLiteral("text")).toObject().value(QStringLiteral("content")).toString();
}

} // namespace

class AlertsTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        http::initialise_curl();
        static alertsim::AlertSim sim;
        QVERIFY(sim.start());
        g_sim = &sim;
    }

    void init() { QVERIFY(g_sim->reset()); }

    // Each robot's answers as its contract gives them: the right key and signature pass, a
    // wrong one is refused for good, a rate limit or a server in trouble asks to come again.
    void robots_answer_as_their_contracts_say_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("knob");  // name=value, or empty
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<bool>("retryable");
        QTest::addColumn<QString>("answer");
        const auto wecom = static_cast<int>(ChannelKind::wecom), dingtalk = static_cast<int>(ChannelKind::dingtalk),
                   feishu = static_cast<int>(ChannelKind::feishu), webhook = static_cast<int>(ChannelKind::webhook);
        const QString wecom_url = QString::fromStdString(g_sim->wecom_url());
        const QString ding_url = QString::fromStdString(g_sim->dingtalk_url());
        const QString feishu_url = QString::fromStdString(g_sim->feishu_url());
        const QString hook_url = QString::fromStdString(g_sim->webhook_url());
        const QString no;
        QTest::newRow("wecom") << wecom << no << wecom_url << no << true << false << "errcode 0：ok";
        QTest::newRow("wecom wrong key") << wecom << no << QString::fromStdString(g_sim->url("/cgi-bin/webhook/send?key=x"))
                                         << no << false << false << "errcode 93000";
        QTest::newRow("wecom rate limit") << wecom << "mode.wecom=ratelimit" << wecom_url << no << false << true << "errcode 45009";
        QTest::newRow("wecom server trouble") << wecom << "mode.wecom=status:502" << wecom_url << no << false << true << "HTTP 502";
        QTest::newRow("wecom closes") << wecom << "mode.wecom=close" << wecom_url << no << false << true << "连接中断";
        QTest::newRow("dingtalk signed") << dingtalk << "dingtalk_secret=SECdd" << ding_url << "SECdd" << true << false << "errcode 0";
        QTest::newRow("dingtalk wrong secret") << dingtalk << "dingtalk_secret=SECdd" << ding_url << "SECxx" << false << false
                                               << "errcode 310000：sign not match";
        QTest::newRow("dingtalk unsigned") << dingtalk << "dingtalk_secret=SECdd" << ding_url << no << false << false << "310000";
        QTest::newRow("dingtalk keyword") << dingtalk << "dingtalk_keyword=栖橙" << ding_url << no << true << false << "errcode 0";
        QTest::newRow("dingtalk wrong token") << dingtalk << no << QString::fromStdString(g_sim->url("/robot/send?access_token=x"))
                                              << no << false << false << "errcode 300001";
        QTest::newRow("dingtalk rate limit") << dingtalk << "mode.dingtalk=ratelimit" << ding_url << no << false << true << "130101";
        QTest::newRow("feishu") << feishu << no << feishu_url << no << true << false << "code 0：success";
        QTest::newRow("feishu signed") << feishu << "feishu_secret=fs-secret" << feishu_url << "fs-secret" << true << false << "code 0";
        QTest::newRow("feishu wrong secret") << feishu << "feishu_secret=fs-secret" << feishu_url << "other" << false << false
                                             << "code 19021：sign match fail";
        QTest::newRow("feishu wrong token") << feishu << no << QString::fromStdString(g_sim->url("/open-apis/bot/v2/hook/x"))
                                            << no << false << false << "code 19001";
        QTest::newRow("feishu rate limit") << feishu << "mode.feishu=ratelimit" << feishu_url << no << false << true << "code 11232";
        QTest::newRow("feishu malformed or too large") << feishu << "mode.feishu=error:9499" << feishu_url << no << false << false
                                                       << "code 9499";
        QTest::newRow("webhook") << webhook << no << hook_url << no << true << false << "HTTP 200";
        QTest::newRow("webhook 503") << webhook << "webhook_status=503" << hook_url << no << false << true << "HTTP 503";
        QTest::newRow("webhook 404") << webhook << "webhook_status=404" << hook_url << no << false << false << "HTTP 404";
        QTest::newRow("nobody listens") << webhook << no << QStringLiteral("http://127.0.0.1:1/hook") << no << false << true << "无法连接";
        QTest::newRow("not a web address") << webhook << no << QStringLiteral("ftp://127.0.0.1/hook") << no << false << false << "地址无效";
    }
    void robots_answer_as_their_contracts_say() {
        QFETCH(int, kind);
        QFETCH(QString, knob);
        QFETCH(QString, address);
        QFETCH(QString, secret);
        if (!knob.isEmpty())
            QVERIFY(g_sim->set_knob(knob.section(QLatin1Char('='), 0, 0).toStdString(),
                                    knob.section(QLatin1Char('='), 1).toStdString()));
        QFETCH(bool, delivered);
        QFETCH(bool, retryable);
        QFETCH(QString, answer);
        Sender sender;
        const SendResult result = sender.send(static_cast<ChannelKind>(kind), robot(address.toStdString(), secret.toStdString()));
        QVERIFY2(QString::fromStdString(result.answer).contains(answer), result.answer.c_str());
        QCOMPARE(result.delivered, delivered);
        if (!delivered)
            QCOMPARE(result.retryable, retryable);
    }

    // What each robot and the webhook are sent, and that no cookie of the site's jar goes with
    // it nor comes back into it.
    void messages_carry_the_contracts_json_and_no_cookie() {
        QVERIFY(g_sim->set_knob("set_cookie", "1"));
        Sender sender;
        // What the site's sign-in left in the jar for this host.
        sender.network.set_cookie({"127.0.0.1", true, "/", false, false, 0, "agent_session", "secret-session"});
        const Outgoing message = test_message();
        QVERIFY(sender.send(ChannelKind::wecom, robot(g_sim->wecom_url())).delivered);
        QVERIFY(sender.send(ChannelKind::feishu, robot(g_sim->feishu_url())).delivered);
        QVERIFY(sender.send(ChannelKind::webhook, robot(g_sim->webhook_url())).delivered);
        const QJsonArray got = g_sim->requests();
        QCOMPARE(got.size(), 3);
        for (const QJsonValue& request : got) {
            for (const QJsonValue& header : request.toObject().value(QStringLiteral("headers")).toArray())
                QVERIFY(header.toArray().at(0).toString().compare(QStringLiteral("cookie"), Qt::CaseInsensitive) != 0);
        }
        const QString content = content_of(got[0]);
        QVERIFY(content.startsWith(QStringLiteral("栖橙：账号已掉线")));
        QVERIFY(content.contains(QStringLiteral("电脑：office-pc")));
        QCOMPARE(got[0].toObject().value(QStringLiteral("json")).toObject().value(QStringLiteral("msgtype")).toString(),
                 QStringLiteral("text"));
        const QJsonObject feishu = got[1].toObject().value(QStringLiteral("json")).toObject();
        QCOMPARE(feishu.value(QStringLiteral("msg_type")).toString(), QStringLiteral("text"));
        QCOMPARE(feishu.value(QStringLiteral("content")).toObject().value(QStringLiteral("text")).toString(), content);
        const QJsonObject hook = got[2].toObject().value(QStringLiteral("json")).toObject();
        QCOMPARE(hook.keys(), (QStringList{QStringLiteral("event"), QStringLiteral("host"), QStringLiteral("text"),
                                           QStringLiteral("time"), QStringLiteral("title")}));
        QCOMPARE(hook.value(QStringLiteral("event")).toString(), QStringLiteral("signed_out"));
        QCOMPARE(hook.value(QStringLiteral("title")).toString(), QString::fromStdString(message.title));
        QCOMPARE(hook.value(QStringLiteral("host")).toString(), QStringLiteral("office-pc"));
        QVERIFY(QDateTime::fromString(hook.value(QStringLiteral("time")).toString(), Qt::ISODate).isValid());
        // The robots' cookies stay out of the jar the site's requests use.
        for (const http::Cookie& cookie : sender.network.cookies())
            QVERIFY(cookie.name != "robot");
    }

    // A channel that answers slowly or not at all costs its time limit and no more, and the
    // event loop goes on meanwhile.
    void slow_and_silent_channels_end_at_the_time_limit_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("slow") << "slow:3000";
        QTest::newRow("silent") << "silent";
    }
    void slow_and_silent_channels_end_at_the_time_limit() {
        QFETCH(QString, mode);
        QVERIFY(g_sim->set_knob("mode.wecom", mode.toStdString()));
        CourierOptions options = Sender::with_ca();
        options.post_time_limit_ms = 1000;
        Sender sender(options);
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
        tick.start(50);
        QElapsedTimer took;
        took.start();
        const SendResult result = sender.send(ChannelKind::wecom, robot(g_sim->wecom_url()));
        QVERIFY(!result.delivered && result.retryable);
        QVERIFY2(QString::fromStdString(result.answer).contains(QStringLiteral("超时")), result.answer.c_str());
        QVERIFY(took.elapsed() >= 900 && took.elapsed() < 2500);
        QVERIFY(ticks >= 10);
    }

    // Whoever goes first while a message is on its way is not called back: a courier gives its
    // transfers and commands up, a centre no longer hears of the answer.
    void nobody_is_told_after_going_first() {
        QVERIFY(g_sim->set_knob("mode.wecom", "slow:1500"));
        QVERIFY(g_sim->set_knob("mode.webhook", "slow:1500"));
        const auto robot_requests = [] {
            int count = 0;
            for (const QJsonValue& request : g_sim->requests())
                count += request.toObject().value(QStringLiteral("channel")).toString() == QLatin1String("wecom");
            return count;
        };
        bool told = false;
        {
            Sender sender;
            sender.courier.send(ChannelKind::wecom, robot(g_sim->wecom_url()), test_message(), [&told](const SendResult&) { told = true; });
            if (sender.courier.available(ChannelKind::apprise)) {
                const std::string json = "json://127.0.0.1:" + g_sim->webhook_url().substr(std::string("http://127.0.0.1:").size());
                sender.courier.send(ChannelKind::apprise, robot(json), test_message(), [&told](const SendResult&) { told = true; });
            }
            QVERIFY(run_until([&] { return robot_requests() == 1; }));
        }
        Centre c;
        c.center->tell(resumed());
        QVERIFY(run_until([&] { return robot_requests() == 2; }));
        c.center.reset();
        let_events_run(2500);
        QVERIFY(!told);
        QCOMPARE(c.courier.sending(), std::size_t{0});
    }

    // HTTPS as the real robots speak it: a server the trusted certificates vouch for passes,
    // one they do not is refused.
    void robots_over_https() {
        Sender trusting;
        QVERIFY(trusting.send(ChannelKind::wecom, robot(g_sim->wecom_url(true))).delivered);
        CourierOptions system_trust = Sender::with_ca();
        system_trust.ca_file.clear();
        Sender sender(system_trust);
        const SendResult result = sender.send(ChannelKind::wecom, robot(g_sim->wecom_url(true)));
        QVERIFY(!result.delivered && !result.retryable);
        QVERIFY2(QString::fromStdString(result.answer).contains(QStringLiteral("证书")), result.answer.c_str());
    }

    void mail_data() {
        QTest::addColumn<bool>("ssl");
        QTest::addColumn<QString>("smtp_mode");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<bool>("retryable");
        QTest::addColumn<QString>("answer");
        QTest::newRow("ssl") << true << "ok" << "auth-code" << true << false << "250 OK";
        QTest::newRow("starttls") << false << "ok" << "auth-code" << true << false << "250 OK";
        QTest::newRow("wrong code") << true << "ok" << "wrong" << false << false << "535";
        QTest::newRow("mailbox refused") << false << "reject" << "auth-code" << false << false << "550";
        QTest::newRow("try later") << true << "tempfail" << "auth-code" << false << true << "451";
    }
    // A mail over either kind of TLS, with UTF-8 subject and body that a mail program decodes,
    // and the server's own reply as the answer.
    void mail() {
        QFETCH(bool, ssl);
        QFETCH(QString, smtp_mode);
        QFETCH(QString, password);
        QFETCH(bool, delivered);
        QFETCH(bool, retryable);
        QFETCH(QString, answer);
        QVERIFY(g_sim->set_knob("smtp_mode", smtp_mode.toStdString()));
        Sender sender;
        const Outgoing message = test_message();
        const SendResult result =
            sender.send(ChannelKind::email, mailbox(ssl ? MailSecurity::ssl : MailSecurity::starttls, password.toStdString()), message);
        QVERIFY2(QString::fromStdString(result.answer).contains(answer), result.answer.c_str());
        QCOMPARE(result.delivered, delivered);
        QVERIFY(result.answer.find(password.toStdString()) == std::string::npos);
        if (!delivered) {
            QCOMPARE(result.retryable, retryable);
            return;
        }
        const QJsonArray mails = g_sim->mails();
        QCOMPARE(mails.size(), 1);
        const QJsonObject mail = mails[0].toObject();
        QVERIFY(mail.value(QStringLiteral("tls")).toBool());
        QCOMPARE(mail.value(QStringLiteral("user")).toString(), QStringLiteral("agent@example.com"));
        QCOMPARE(mail.value(QStringLiteral("to")).toArray(), QJsonArray{QStringLiteral("boss@example.com")});
        QCOMPARE(mail.value(QStringLiteral("subject")).toString(), QString::fromStdString(message.title));
        QCOMPARE(mail.value(QStringLiteral("body")).toString().trimmed().replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                 QString::fromStdString(message.text));
    }

    // A company's own mail server, whose certificate comes from the company's own authority, is
    // trusted once that authority's certificate file (PEM or DER) is chosen; the system's
    // authorities are still trusted beside it (in tests the stand-ins' certificate stands for
    // them, and once the system's own bundle is used as it is).
    void mail_trusts_a_chosen_authority_besides_the_systems() {
        QTemporaryDir dir;
        const std::optional<alertsim::ThrowawayAuthority> authority = alertsim::make_throwaway_authority(dir.path().toStdString());
        QVERIFY(authority);
        QVERIFY(g_sim->set_knob("smtps_certificate", authority->server_chain));
        Sender sender;
        ChannelSettings company = mailbox(MailSecurity::ssl);
        const SendResult refused = sender.send(ChannelKind::email, company);
        QVERIFY(!refused.delivered && !refused.retryable);
        QVERIFY2(refused.answer.find("证书") != std::string::npos, refused.answer.c_str());
        for (const std::string& file : {authority->certificate, authority->certificate_der}) {
            company.certificate_file = file;
            const SendResult sent = sender.send(ChannelKind::email, company);
            QVERIFY2(sent.delivered, sent.answer.c_str());
            ChannelSettings usual = mailbox(MailSecurity::starttls);
            usual.certificate_file = file;
            const SendResult also = sender.send(ChannelKind::email, usual);
            QVERIFY2(also.delivered, also.answer.c_str());
        }
        CourierOptions system_trust = Sender::with_ca();
        system_trust.ca_file.clear();
        Sender with_system(system_trust);
        const SendResult sent = with_system.send(ChannelKind::email, company);
        QVERIFY2(sent.delivered, sent.answer.c_str());
        QCOMPARE(g_sim->mails().size(), 5);

        company.certificate_file = authority->server_chain + ".missing";
        const SendResult missing = sender.send(ChannelKind::email, company);
        QVERIFY(!missing.delivered && !missing.retryable);
        QVERIFY2(missing.answer.find("证书文件无法读取") != std::string::npos, missing.answer.c_str());
        QCOMPARE(g_sim->mails().size(), 5);
    }

    // Apprise, where it is installed: its json:// address reaches the webhook stand-in, and a
    // service it cannot reach is a failure worth trying again.
    void apprise() {
        Sender sender;
        if (!sender.courier.available(ChannelKind::apprise))
            QSKIP("apprise is not installed");
        const std::string address = "json://127.0.0.1:" + g_sim->webhook_url().substr(std::string("http://127.0.0.1:").size());
        ChannelSettings channel = robot(address + "/apprise");
        const Outgoing message = test_message();
        const SendResult sent = sender.send(ChannelKind::apprise, channel, message);
        QVERIFY2(sent.delivered, sent.answer.c_str());
        const QJsonArray got = g_sim->requests();
        QCOMPARE(got.size(), 1);
        const QJsonObject json = got[0].toObject().value(QStringLiteral("json")).toObject();
        QCOMPARE(json.value(QStringLiteral("title")).toString(), QString::fromStdString(message.title));
        QCOMPARE(json.value(QStringLiteral("message")).toString().trimmed(), QString::fromStdString(message.text));

        const SendResult failed = sender.send(ChannelKind::apprise, robot("json://127.0.0.1:1/hook"));
        QVERIFY(!failed.delivered && failed.retryable);

        CourierOptions missing = Sender::with_ca();
        missing.apprise_command = "/nonexistent/apprise";
        Sender without(missing);
        QVERIFY(!without.courier.available(ChannelKind::apprise));
    }

    // Apprise runs alone: it inherits no descriptor of the program's but its standard three (a
    // socket libcurl left open stands for the rest), and its time limit, or the courier's end,
    // ends whatever it started too, with nothing waiting for it meanwhile. The stand-in command
    // starts a child of its own and sleeps.
    void apprise_runs_alone_and_ends_with_its_group_data() {
        QTest::addColumn<bool>("courier_goes_first");
        QTest::newRow("time limit") << false;
        QTest::newRow("courier goes first") << true;
    }
    void apprise_runs_alone_and_ends_with_its_group() {
        QFETCH(bool, courier_goes_first);
        QTemporaryDir dir;
        const fs::path folder = dir.path().toStdString();
        const fs::path command = folder / "apprise";
        std::ofstream(command) << "#!/usr/bin/python3\n"
                                  "import os, subprocess, time\n"
                                  "here = os.path.dirname(os.path.abspath(__file__))\n"
                                  "def is_open(fd):\n"
                                  "    try:\n"
                                  "        os.fstat(fd)\n"
                                  "        return True\n"
                                  "    except OSError:\n"
                                  "        return False\n"
                                  "held = ' '.join(str(fd) for fd in range(3, 1024) if is_open(fd))\n"
                                  "child = subprocess.Popen(['sleep', '60'])\n"
                                  "with open(os.path.join(here, 'report.new'), 'w') as report:\n"
                                  "    report.write(str(child.pid) + '\\n' + held)\n"
                                  "os.rename(os.path.join(here, 'report.new'), os.path.join(here, 'report'))\n"
                                  "time.sleep(60)\n";
        fs::permissions(command, fs::perms::owner_all);
        const int held = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(held > 2);
        CourierOptions options = Sender::with_ca();
        options.apprise_command = command.string();
        options.apprise_time_limit_ms = courier_goes_first ? 60000 : 1000;
        auto sender = std::make_unique<Sender>(options);
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
        tick.start(50);
        QElapsedTimer took;
        took.start();
        std::optional<SendResult> got;
        sender->courier.send(ChannelKind::apprise, robot("ntfys://my-private-topic"), test_message(),
                             [&got](const SendResult& result) { got = result; });
        QVERIFY(run_until([&] { return fs::exists(folder / "report"); }));
        ::close(held);
        std::istringstream report(contents_of(folder / "report"));
        pid_t grandchild = 0;
        std::string inherited;
        report >> grandchild;
        std::getline(report >> std::ws, inherited);
        QCOMPARE(QString::fromStdString(inherited), QString());
        const auto gone = [grandchild] {
            // Killed, it may stay a zombie of whoever adopted it; it runs no more.
            const std::string stat = contents_of("/proc/" + std::to_string(grandchild) + "/stat");
            return stat.empty() || stat.find(") Z ") != std::string::npos;
        };
        QVERIFY(!gone());
        if (courier_goes_first) {
            sender.reset();
        } else {
            QVERIFY(run_until([&got] { return got.has_value(); }));
            QVERIFY(!got->delivered && got->retryable);
            QVERIFY2(got->answer.find("超过 1 秒没有结束") != std::string::npos, got->answer.c_str());
            QVERIFY(took.elapsed() >= 900 && took.elapsed() < 2500);
            QVERIFY(ticks >= 10);
        }
        QVERIFY(run_until(gone, 3000));
        if (sender)
            QVERIFY(run_until([&sender] { return sender->courier.sending() == 0; }));
        else
            QVERIFY(!got);
    }

    // What Apprise says comes back without its address, even where the answer is cut short in
    // the middle of it.
    void apprise_answers_never_show_its_address() {
        QTemporaryDir dir;
        const fs::path command = fs::path(dir.path().toStdString()) / "apprise";
        std::ofstream(command) << "#!/bin/sh\nprintf '%0268d my-private-topic-abcdef\\n' 0\nexit 1\n";
        fs::permissions(command, fs::perms::owner_all);
        CourierOptions options = Sender::with_ca();
        options.apprise_command = command.string();
        Sender sender(options);
        const SendResult result = sender.send(ChannelKind::apprise, robot("ntfys://my-private-topic-abcdef"));
        QVERIFY(!result.delivered && result.retryable);
        QVERIFY2(result.answer.starts_with("apprise 退出码 1：0000") && result.answer.ends_with(" ***"), result.answer.c_str());
    }

    // The texts name the program first (a DingTalk keyword), the plan, the count, the PC and
    // the time; merged alerts say how many and when the last was.
    void texts() {
        const std::int64_t at = common::from_local({2024, 3, 5, 10, 17, 0, 0});
        const std::int64_t later = common::from_local({2024, 3, 5, 10, 45, 0, 0});
        const Outgoing out = compose(signed_out("早班", 3), 2, at, later, "office-pc");
        QCOMPARE(out.title, std::string("栖橙：账号已掉线，刷新已停止（共 2 次）"));
        QCOMPARE(out.text, std::string("网站提示账号未登录，刷新已停止。方案「早班」还有 3 条房源本次未刷新。请重新登录网站。\n"
                                       "电脑：office-pc\n时间：3月5日 10:17，最近一次 3月5日 10:45"));
        QCOMPARE(iso_time_text(at).substr(0, 19), std::string("2024-03-05T10:17:00"));
        QCOMPARE(repeated_site_message("早班", "今日刷新次数已用完", 5).text,
                 std::string("方案「早班」刷新时网站 5 次提示：“今日刷新次数已用完”。"));
        QCOMPARE(missed_nodes("午班", {"12:00", "12:30"}).text,
                 std::string("方案「午班」错过 2 个时间节点：12:00、12:30（迟到超过 30 分钟，未刷新）。"));
        QCOMPARE(power_off_soon({2024, 3, 5, 22, 0, 0, 0}).text, std::string("定时关机：电脑将于 22:00 关机。"));
        QCOMPARE(daily_summary(15, {{"早班", 10}, {"午班", 5}}, 2, 1).text,
                 std::string("刷新成功 15 次（早班 10 次，午班 5 次）；失败 2 次；错过时间节点 1 个。"));
        // A long mail subject is cut between characters into encoded words a mail program joins.
        ChannelSettings channel = mailbox(MailSecurity::ssl);
        Outgoing long_title = out;
        long_title.title = std::string(40, 'x') + "栖橙栖橙栖橙栖橙栖橙栖橙栖橙";
        const std::string mail = mail_text(channel, long_title, at);
        const std::string subject = mail.substr(mail.find("Subject: "), mail.find("\r\nMessage-ID") - mail.find("Subject: "));
        QVERIFY(subject.find("\r\n =?UTF-8?B?") != std::string::npos);
        for (const QByteArray& line : QByteArray::fromStdString(mail).split('\n'))
            QVERIFY(line.size() <= 78);
    }

    // Alerts and secrets as the files keep them: owner-only, masked when shown, a broken file
    // read as nothing rather than as "no channels".
    void settings_file() {
        Folder folder;
        AlertSettings settings = with_channel(ChannelKind::dingtalk, robot("https://oapi.dingtalk.com/robot/send?access_token=abc123456", "SECret"));
        settings.channel(ChannelKind::email).certificate_file = "/etc/company/root-ca.pem";
        settings.set_told(AlertKind::daily_summary, true);
        settings.summary_hour = 21;
        settings.merge_minutes = 10;
        folder.save(settings);
        QCOMPARE(mode_of(folder.files.settings), mode_t{0600});
        QCOMPARE(read_alert_settings(folder.files.settings), std::optional<AlertSettings>(settings));
        QCOMPARE(read_alert_settings(folder.root / "missing.json"), std::optional<AlertSettings>(AlertSettings{}));
        std::ofstream(folder.files.settings) << "{ not json";
        QVERIFY(!read_alert_settings(folder.files.settings));
        QCOMPARE(masked("https://oapi.dingtalk.com/robot/send?access_token=abc123456"), std::string("https://oapi.dingtalk.com/…（已保存）"));
        QCOMPARE(masked("SECret"), std::string("••••••（已保存）"));
        const std::vector<std::string> secrets = secrets_of(ChannelKind::dingtalk, settings.channel(ChannelKind::dingtalk));
        QCOMPARE(redact("token abc123456 and SECret at https://oapi.dingtalk.com/robot/send?access_token=abc123456", secrets),
                 std::string("token *** and *** at ***"));
        // Apprise: many services take their token as the host, so an address shows only its
        // scheme, and every piece of it is kept out of what is shown and logged.
        const ChannelSettings apprise = robot("ntfys://my-private-topic\npover://user@TOKEN42/Device%201");
        QCOMPARE(masked_apprise(apprise.address), std::string("ntfys://（已保存）\npover://（已保存）"));
        QCOMPARE(redact("Sent to my-private-topic; user TOKEN42 on Device 1 (Device%201)", secrets_of(ChannelKind::apprise, apprise)),
                 std::string("Sent to ***; *** *** on *** (***)"));
    }

    // Identical alerts close together go out as one with a count; a repeat after one went out
    // waits for the window's end and takes the repeats until then along.
    void identical_alerts_merge_within_the_window() {
        Centre c;
        for (int i = 0; i < 3; ++i)
            c.center->tell(signed_out("早班", 3));
        QCOMPARE(c.requests_once(1), 1);
        QVERIFY(content_of(g_sim->requests(true)[0]).contains(QStringLiteral("（共 3 次）")));
        c.advance_minutes(10);
        c.center->tell(signed_out("午班", 1));
        c.center->tell(missed_nodes("早班", {"08:05"}));
        c.advance_minutes(10);
        c.center->tell(signed_out("早班", 2));
        // The other alert goes at once; the repeats wait.
        QCOMPARE(c.requests_once(1), 1);
        QVERIFY(content_of(g_sim->requests(true)[0]).contains(QStringLiteral("错过")));
        c.advance_minutes(9.9);
        QCOMPARE(c.requests_once(0), 0);
        c.advance_minutes(0.1);
        QCOMPARE(c.requests_once(1), 1);
        QVERIFY(content_of(g_sim->requests()[0]).contains(QStringLiteral("（共 2 次）")));
        QCOMPARE(c.center->waiting(), std::size_t{0});
    }

    // However many alerts come at once, a robot gets fewer than 20 a minute.
    void each_channel_keeps_under_twenty_a_minute() {
        QVERIFY(g_sim->set_knob("limit_per_minute", "0"));
        Centre c;
        for (int i = 0; i < 25; ++i)
            c.center->tell(missed_nodes("方案" + std::to_string(i), {"08:05"}));
        QCOMPARE(c.requests_once(19), 19);
        c.advance_minutes(0.9);
        QCOMPARE(c.requests_once(19), 19);
        c.advance_minutes(0.1);
        QCOMPARE(c.requests_once(25), 25);
    }

    // A channel that refuses is tried again after 1, 5 and 30 minutes, then given up with one
    // log line that names it and its answer and nothing secret.
    void a_refusing_channel_is_retried_then_logged_once() {
        const std::string address = g_sim->url("/cgi-bin/webhook/send?key=wrong-key-123");
        Centre c(with_channel(ChannelKind::wecom, robot(address)));
        c.center->tell(signed_out("早班", 3));
        QCOMPARE(c.requests_once(1), 1);
        for (const double minutes : {1.0, 5.0, 30.0}) {
            const int before = static_cast<int>(g_sim->requests().size());
            c.advance_minutes(minutes - 0.05);
            QCOMPARE(c.requests_once(before), before);
            c.advance_minutes(0.05);
            QCOMPARE(c.requests_once(before + 1), before + 1);
        }
        c.advance_minutes(120);
        QCOMPARE(c.requests_once(4), 4);
        QCOMPARE(c.log.size(), std::size_t{1});
        QVERIFY(c.log[0].find("企业微信群机器人") != std::string::npos && c.log[0].find("93000") != std::string::npos);
        QVERIFY(c.log[0].find("wrong-key-123") == std::string::npos && c.log[0].find(address) == std::string::npos);
        QCOMPARE(c.center->waiting(), std::size_t{0});
    }

    // A channel that is down keeps every alert, is logged once, and gets them all once it is
    // back; the outbox keeps them across a restart, owner-only and without the channel's key.
    void a_channel_down_then_back_gets_every_alert_also_after_a_restart() {
        QVERIFY(g_sim->set_knob("mode.wecom", "status:503"));
        Centre c;
        c.center->tell(signed_out("早班", 3));
        c.center->tell(missed_nodes("早班", {"08:05"}));
        // Only the first is tried while the channel fails.
        QCOMPARE(c.requests_once(1), 1);
        // Each retry is waited for before the clock moves on: a slow machine must not let two
        // retries fall due at once.
        int tried = 1;
        for (const double minutes : {1.0, 5.0, 30.0}) {
            c.advance_minutes(minutes);
            ++tried;
            QCOMPARE(c.requests_once(tried), tried);
        }
        QCOMPARE(c.log.size(), std::size_t{1});
        QVERIFY(c.log[0].find("恢复后补发") != std::string::npos);
        QCOMPARE(c.center->waiting(), std::size_t{2});

        c.restart();
        QCOMPARE(mode_of(c.folder.files.outbox), mode_t{0600});
        const std::string kept = contents_of(c.folder.files.outbox);
        QVERIFY(kept.find("wecom-key") == std::string::npos);
        QVERIFY(kept.find("账号已掉线") != std::string::npos);
        QCOMPARE(c.requests_once(5), 5); // what the outbox holds goes out at the start
        QVERIFY(g_sim->set_knob("mode.wecom", "ok"));
        c.advance_minutes(1);
        QCOMPARE(c.requests_once(7), 7);
        const QJsonArray got = g_sim->requests();
        QVERIFY(content_of(got[5]).contains(QStringLiteral("账号已掉线")));
        QVERIFY(content_of(got[6]).contains(QStringLiteral("错过")));
        QCOMPARE(c.center->waiting(), std::size_t{0});
        c.restart();
        QCOMPARE(c.requests_once(7), 7);
    }

    // An outbox file that cannot be read is kept under another name with one log line, and the
    // centre starts afresh beside it: nothing in it is emptied or overwritten.
    void an_unreadable_outbox_is_set_aside_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("cut short") << QByteArray("{\"alerts\":[{\"id\":\"1\",\"kind\":\"signed_out\",\"ti");
        QTest::newRow("not an outbox") << QByteArray("[1,2,3]");
        QTest::newRow("empty") << QByteArray();
    }
    void an_unreadable_outbox_is_set_aside() {
        QFETCH(QByteArray, contents);
        Centre c;
        std::ofstream(c.folder.files.outbox, std::ios::binary) << contents.toStdString();
        c.restart();
        QCOMPARE(c.log.size(), std::size_t{1});
        const fs::path aside = c.folder.root / "alert_outbox.json.unreadable-20240305-101700";
        QVERIFY2(c.log[0].find("无法读取") != std::string::npos && c.log[0].find(aside.string()) != std::string::npos, c.log[0].c_str());
        QCOMPARE(contents_of(aside), contents.toStdString());
        c.center->tell(resumed());
        QCOMPARE(c.requests_once(1), 1);
        c.restart();
        QCOMPARE(c.log.size(), std::size_t{1});
        QCOMPARE(contents_of(aside), contents.toStdString());
    }

    // A kind switched off, or no channel to tell: nothing goes out and nothing waits.
    void switched_off_or_no_channel_tells_nothing() {
        AlertSettings settings = with_channel(ChannelKind::wecom, robot(g_sim->wecom_url()));
        settings.set_told(AlertKind::signed_out, false);
        Centre c(settings);
        c.center->tell(signed_out("早班", 1));
        settings.channel(ChannelKind::wecom).enabled = false;
        settings.set_told(AlertKind::signed_out, true);
        c.folder.save(settings);
        c.center->tell(signed_out("早班", 1));
        QCOMPARE(c.center->waiting(), std::size_t{0});
        QCOMPARE(c.requests_once(0), 0);
    }

    // The centre against a model, with the courier answering at random, the clock running on
    // at random and the program restarting at random: no channel ever gets more than 19 in a
    // minute or two at once, and every alert told reaches every channel exactly once, merged
    // repeats counted, once the channels are well again.
    void centre_against_a_model() {
        for (const unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
            std::mt19937 random(seed);
            testsupport::ManualClock clock{{2024, 3, 5, 8, 0, 0, 0}};
            ScriptedCourier courier;
            AlertSettings settings = with_channel(ChannelKind::wecom, robot("http://127.0.0.1/a"));
            settings.channel(ChannelKind::webhook) = robot("http://127.0.0.1/b");
            Folder folder(settings);
            auto center = std::make_unique<AlertCenter>(clock, courier, folder.files, "pc");
            const std::vector<Alert> kinds = {signed_out("甲", 1), resumed(), missed_nodes("甲", {"08:00"}), power_off_soon({})};
            long long told = 0;
            std::map<ChannelKind, long long> counted;
            std::map<ChannelKind, std::deque<std::int64_t>> sent_at;
            auto check_sent = [&] {
                std::map<ChannelKind, int> in_flight;
                for (const auto& sent : courier.pending)
                    QVERIFY(++in_flight[sent.channel] <= 1);
            };
            std::size_t seen = 0, max_in_minute = 0;
            auto note_new = [&] {
                for (; seen < courier.pending.size(); ++seen) {
                    auto& times = sent_at[courier.pending[seen].channel];
                    times.push_back(clock.now_ms());
                    while (times.front() + 60'000 <= clock.now_ms())
                        times.pop_front();
                    QVERIFY(times.size() <= AlertCenter::kMessagesPerMinute);
                    max_in_minute = std::max(max_in_minute, times.size());
                }
            };
            for (int step = 0; step < 400; ++step) {
                const int action = static_cast<int>(random() % 10);
                if (action < 4) {
                    // A few that repeat often, and many that seldom do.
                    center->tell(random() % 2 ? kinds[random() % kinds.size()]
                                              : missed_nodes("方案" + std::to_string(random() % 40), {"08:00"}));
                    ++told;
                } else if (action < 7 && !courier.pending.empty()) {
                    const bool delivered = random() % 3 != 0;
                    if (delivered)
                        counted[courier.pending.front().channel] += count_in(courier.pending.front().message);
                    courier.answer(delivered);
                    --seen;
                } else if (action < 9) {
                    clock.advance_ms(static_cast<std::int64_t>(random() % 120'000));
                } else {
                    // What was on its way when the program ended has no answer; it goes out again.
                    center.reset();
                    courier.pending.clear();
                    seen = 0;
                    center = std::make_unique<AlertCenter>(clock, courier, folder.files, "pc");
                }
                QCoreApplication::processEvents();
                QCoreApplication::processEvents();
                note_new();
                check_sent();
            }
            // The channels are well from here on.
            for (int round = 0; round < 200 && (center->waiting() > 0 || !courier.pending.empty()); ++round) {
                while (!courier.pending.empty()) {
                    counted[courier.pending.front().channel] += count_in(courier.pending.front().message);
                    courier.answer(true);
                    --seen;
                    QCoreApplication::processEvents();
                    QCoreApplication::processEvents();
                    note_new();
                    check_sent();
                }
                clock.advance_ms(31 * 60'000);
                QCoreApplication::processEvents();
                QCoreApplication::processEvents();
                note_new();
            }
            QCOMPARE(center->waiting(), std::size_t{0});
            // The limit was met, not merely never approached.
            QCOMPARE(max_in_minute, AlertCenter::kMessagesPerMinute);
            QCOMPARE(counted[ChannelKind::wecom], told);
            QCOMPARE(counted[ChannelKind::webhook], told);
        }
    }

    // The same site message for every listing of a firing, or for one listing at three nodes
    // in a row, is reported once a message and day.
    void repeated_site_messages_data() {
        QTest::addColumn<QStringList>("events");  // "seen plan listing node day message" or "end plan node day"
        QTest::addColumn<QStringList>("reports"); // "plan message count", in order
        QTest::newRow("every listing of a firing") << QStringList{
            QStringLiteral("seen 甲 1 08:00 d1 已用完"), QStringLiteral("seen 甲 2 08:00 d1 已用完"),
            QStringLiteral("seen 甲 3 08:00 d1 已用完"), QStringLiteral("end 甲 08:00 d1"),
            QStringLiteral("seen 甲 1 08:30 d1 已用完"), QStringLiteral("seen 甲 2 08:30 d1 已用完"), QStringLiteral("end 甲 08:30 d1")}
                                                   << QStringList{QStringLiteral("甲 已用完 3")};
        QTest::newRow("one listing fails, another passes") << QStringList{
            QStringLiteral("seen 甲 1 08:00 d1 已用完"), QStringLiteral("seen 甲 2 08:00 d1 -"), QStringLiteral("end 甲 08:00 d1")}
                                                           << QStringList{};
        QTest::newRow("a firing of one listing") << QStringList{QStringLiteral("seen 甲 1 08:00 d1 已下架"), QStringLiteral("end 甲 08:00 d1")}
                                                 << QStringList{};
        QTest::newRow("three nodes in a row") << QStringList{
            QStringLiteral("seen 甲 1 08:00 d1 已下架"), QStringLiteral("seen 甲 1 08:30 d1 已下架"),
            QStringLiteral("seen 甲 1 08:30 d1 已下架"), QStringLiteral("seen 甲 1 09:00 d1 已下架"),
            QStringLiteral("seen 甲 1 09:30 d1 已下架")} << QStringList{QStringLiteral("甲 已下架 3")};
        QTest::newRow("a success breaks the row") << QStringList{
            QStringLiteral("seen 甲 1 08:00 d1 已下架"), QStringLiteral("seen 甲 1 08:30 d1 -"),
            QStringLiteral("seen 甲 1 09:00 d1 已下架"), QStringLiteral("seen 甲 1 09:30 d1 已下架")} << QStringList{};
        QTest::newRow("another message breaks the row") << QStringList{
            QStringLiteral("seen 甲 1 08:00 d1 已下架"), QStringLiteral("seen 甲 1 08:30 d1 已用完"),
            QStringLiteral("seen 甲 1 09:00 d1 已下架")} << QStringList{};
        QTest::newRow("once a day") << QStringList{
            QStringLiteral("seen 甲 1 08:00 d1 已下架"), QStringLiteral("seen 甲 1 08:30 d1 已下架"), QStringLiteral("seen 甲 1 09:00 d1 已下架"),
            QStringLiteral("seen 乙 7 08:00 d1 已下架"), QStringLiteral("seen 乙 8 08:00 d1 已下架"), QStringLiteral("end 乙 08:00 d1"),
            QStringLiteral("seen 甲 1 08:00 d2 已下架"), QStringLiteral("seen 甲 1 08:30 d2 已下架"), QStringLiteral("seen 甲 1 09:00 d2 已下架")}
                                    << QStringList{QStringLiteral("甲 已下架 3"), QStringLiteral("甲 已下架 3")};
        QTest::newRow("the row starts again each day") << QStringList{
            QStringLiteral("seen 甲 1 22:00 d1 已下架"), QStringLiteral("seen 甲 1 23:00 d1 已下架"), QStringLiteral("seen 甲 1 08:00 d2 已下架")}
                                                       << QStringList{};
    }
    void repeated_site_messages() {
        QFETCH(QStringList, events);
        QFETCH(QStringList, reports);
        RepeatedMessageWatch watch;
        QStringList got;
        for (const QString& event : events) {
            const QStringList p = event.split(QLatin1Char(' '));
            const auto found = p[0] == QLatin1String("seen")
                                   ? watch.refresh_seen({p[1].toStdString(), p[2].toStdString(), p[3].toStdString(), p[4].toStdString(),
                                                         p[5] == QLatin1String("-") ? std::string() : p[5].toStdString()})
                                   : watch.firing_ended(p[1].toStdString(), p[2].toStdString(), p[3].toStdString());
            if (found)
                got << QStringLiteral("%1 %2 %3").arg(QString::fromStdString(found->plan), QString::fromStdString(found->message)).arg(found->count);
        }
        QCOMPARE(got, reports);
    }

    // At the set time the day's figures go out: successes per plan from the database, the
    // failures and missed nodes the run counted, which a restart keeps and a new day clears.
    void daily_summary_at_its_time() {
        AlertSettings settings = with_channel(ChannelKind::webhook, robot(g_sim->webhook_url()));
        settings.set_told(AlertKind::daily_summary, true);
        Centre c(settings);
        store::PlanStore plans;
        QVERIFY(plans.open(c.folder.root / "data.db"));
        for (const char* plan : {"早班", "早班", "午班"}) {
            common::Plan p;
            p.nick = plan;
            plans.save_plan(p);
        }
        const std::string today = common::date_text(c.clock.local_now());
        for (const char* plan : {"早班", "早班", "午班"})
            plans.count_success(plan, today);
        c.clock.set({2024, 3, 5, 19, 59, 0, 0});
        auto summary = std::make_unique<DailySummary>(c.clock, plans, *c.center, c.folder.files.settings, c.folder.root / "day.json");
        summary->count_failure();
        summary->count_failure();
        summary->count_missed(3);
        let_events_run(50);
        summary.reset();
        summary = std::make_unique<DailySummary>(c.clock, plans, *c.center, c.folder.files.settings, c.folder.root / "day.json");
        QCOMPARE(summary->failures_today(), 2LL);
        c.clock.set({2024, 3, 5, 19, 59, 59, 0});
        QCOMPARE(c.requests_once(0), 0);
        c.clock.set({2024, 3, 5, 20, 0, 0, 0});
        QCOMPARE(c.requests_once(1), 1);
        const QString text = g_sim->requests(true)[0].toObject().value(QStringLiteral("json")).toObject().value(QStringLiteral("text")).toString();
        QVERIFY2(text.startsWith(QStringLiteral("刷新成功 3 次（早班 2 次，午班 1 次）；失败 2 次；错过时间节点 3 个。")), qPrintable(text));
        // Not twice a day, also after a restart.
        summary.reset();
        summary = std::make_unique<DailySummary>(c.clock, plans, *c.center, c.folder.files.settings, c.folder.root / "day.json");
        c.clock.set({2024, 3, 5, 23, 0, 0, 0});
        QCOMPARE(c.requests_once(0), 0);
        QCOMPARE(summary->failures_today(), 2LL);
        c.clock.set({2024, 3, 6, 20, 0, 0, 0});
        QCOMPARE(c.requests_once(1), 1);
        QCOMPARE(summary->failures_today(), 0LL);
        const QString next = g_sim->requests()[0].toObject().value(QStringLiteral("json")).toObject().value(QStringLiteral("text")).toString();
        QVERIFY2(next.startsWith(QStringLiteral("刷新成功 0 次；失败 0 次；错过时间节点 0 个。")), qPrintable(next));
    }

    // The day's counts are not saved for each failure: two hundred failures in a row cost no
    // write while they come, and a restart after the program ended still finds every one.
    void summary_counts_are_saved_at_the_end_not_per_failure() {
        Folder folder;
        testsupport::ManualClock clock{{2024, 3, 5, 10, 17, 0, 0}};
        ScriptedCourier courier;
        AlertCenter center(clock, courier, folder.files, "pc");
        store::PlanStore plans;
        const fs::path counts = folder.root / "day.json";
        auto summary = std::make_unique<DailySummary>(clock, plans, center, folder.files.settings, counts);
        // The first one starts the day, which is saved at once.
        summary->count_failure();
        const std::string day_started = contents_of(counts);
        for (int i = 1; i < 200; ++i) {
            summary->count_failure();
            QCoreApplication::processEvents();
        }
        summary->count_missed(2);
        let_events_run(50);
        QCOMPARE(contents_of(counts), day_started);
        summary.reset();
        summary = std::make_unique<DailySummary>(clock, plans, center, folder.files.settings, counts);
        QCOMPARE(summary->failures_today(), 200LL);
        QCOMPARE(summary->missed_today(), 2LL);
    }
};

QTEST_GUILESS_MAIN(AlertsTests)
#include "alerts_tests.moc"
