// The site protocol: how answers are read, what is sent, and where the login window goes first.
// Pure rules are checked on texts; the requests themselves through a runner that plays back
// answers and keeps what it was asked.

#include "common/encoding.h"
#include "http/cookie_store.h"
#include "http/curl_request_runner.h"
#include "http/request_runner.h"
#include "site/hosts.h"
#include "site/listing_refresh.h"
#include "site/session.h"
#include "site/sign_in.h"
#include "site-sim/simulator.h"
#include "store/settings.h"
#include "store/settings_keys.h"
#include "testsupport/scripted_refresher.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace {

QString q(const std::string& utf8) { return QString::fromStdString(utf8); }

const site::SiteHosts kHosts{"portal.test:81", "office.test:82"};

// An answer played back from the event loop, as the network's would come.
class PlayedBack final : public http::PendingRequest {
public:
    // The body and callback live only inside the timer's connection, so they go away when this
    // object is destroyed. Destroying it before the loop runs means the callback is never called,
    // with no flag to check.
    PlayedBack(std::string body, http::RequestRunner::Done done) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [body = std::move(body), done = std::move(done)] {
            done({body, {}, {}, true});
        });
        // An interval of 0 fires on the next pass of the event loop, never inside send(). The
        // refresh() helper below checks this.
        timer_.start(0);
    }

private:
    // Held by value, so the timer's life is the request's life.
    QTimer timer_;
};

// Plays back GBK answers in turn (the last one stays) and keeps every request.
class ScriptedRunner final : public http::RequestRunner {
public:
    // Tests write answers as UTF-8 literals, and each is turned into GBK bytes once here. The
    // refresher then reads them as it would read the site's own bytes.
    explicit ScriptedRunner(std::vector<std::string> utf8_answers) {
        for (const auto& answer : utf8_answers)
            answers_.push_back(common::to_gbk(answer));
    }

    // Every call records the URL and whether the options were plain. It then hands back the next
    // scripted answer through PlayedBack.
    std::unique_ptr<http::PendingRequest> send(const std::string& url, const http::RequestOptions& options,
                                               Done done) override {
        urls.push_back(url);
        // True only when every option is at its default (method 0, no proxy, headers, body or
        // cookies, no time limit, no returned headers or cookies, conversion 0) and redirects are
        // followed.
        plain_get.push_back(options.method == 0 && options.proxy.empty() && options.extra_headers.empty() &&
                            options.body.empty() && options.cookies.empty() && !options.time_limit &&
                            !options.returned_headers && !options.returned_cookies &&
                            options.body_conversion == 0 && options.follow_redirects);
        // Requests take answers in turn, and the last one repeats. With three answers, the fourth
        // request gets n = min(4, 3) = 3, which is answers_[2] again. With no answers at all, n is
        // 0 and the body is empty.
        const std::size_t n = std::min(urls.size(), answers_.size());
        return std::make_unique<PlayedBack>(n == 0 ? std::string() : answers_[n - 1], std::move(done));
    }

    // Public so tests can read them; each send() appends one entry to both vectors, so the indexes
    // match.
    std::vector<std::string> urls;
    std::vector<bool> plain_get;

private:
    std::vector<std::string> answers_;
};

// Lets the event loop run until `value` holds something, ten seconds at most.
template <class T>
T awaited(const std::optional<T>& value, T otherwise) {
    // QTest::qWait runs the event loop, which lets PlayedBack timers and network replies deliver.
    // At most 1000 rounds of 10 ms, or ten seconds.
    for (int i = 0; i < 1000 && !value; ++i)
        QTest::qWait(10);
    // If nothing arrived in time, the caller's fallback is returned so the test fails on a
    // comparison rather than hanging.
    return value.value_or(otherwise);
}

// What the site answered one refresh, once the answer has come through the event loop.
site::RefreshOutcome refresh(site::ListingRefresher& refresher, const std::string& id) {
    // Filled by the callback through a captured reference; it must outlive the wait below.
    std::optional<site::RefreshOutcome> answer;
    refresher.refresh_listing(id, [&](site::RefreshOutcome outcome) { answer = std::move(outcome); });
    // An answer already here means the callback ran synchronously inside refresh_listing. That
    // breaks the promise that answers come through the event loop, so the whole run stops.
    if (answer)
        qFatal("an answer came inside the call");
    // The fallback text "(no answer)" matches no expected outcome, so a timeout shows up as a
    // failed QCOMPARE.
    return awaited(answer, testsupport::outcome_of("failed", "(no answer)"));
}

// Same pattern for the agent ID read. A timeout yields NoAnswer, which the tests that use this
// helper never expect.
engine::AgentIdRead read_id(site::ListingRefresher& refresher) {
    std::optional<engine::AgentIdRead> answer;
    refresher.read_agent_id([&](engine::AgentIdRead read) { answer = read; });
    return awaited(answer, engine::AgentIdRead::NoAnswer);
}

} // namespace

// Qt Test calls initTestCase once, then init and cleanup around every test slot. Each foo_data
// slot supplies the rows that foo reads with QFETCH.
class SiteTests final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The simulator is started once and shared by every test; init() only resets it.
    void initTestCase() { QVERIFY(sim_.start()); }
    void init() {
        // A fresh simulator state, Network and curl runner for each test keeps cookies and
        // recorded requests from leaking between tests.
        QVERIFY(sim_.reset());
        network_ = std::make_unique<http::Network>();
        runner_ = std::make_unique<http::CurlRequestRunner>(*network_);
    }
    void cleanup() {
        // Torn down in reverse order of creation: the runner goes before the Network it was built
        // on.
        runner_.reset();
        network_.reset();
    }

    // These rows show the order of precedence. A sign-in prompt beats success. Success needs the
    // full-width mark inside the quotes, while without it the quoted text is only a message. The
    // first quoted message wins, and an unclosed quote gives an empty message.
    void classify_refresh_answer_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("success") << "<script>alert('刷新成功！');</script>" << "succeeded" << "刷新成功";
        QTest::newRow("sign-in asked, even beside success")
            << "alert('刷新成功！');alert('请先登录！');" << "signed out" << "未登录账号";
        QTest::newRow("sign-in text without quotes") << "请先登录" << "signed out" << "未登录账号";
        // Without the full-width mark the quoted text is reported as a failed message, not as
        // success.
        QTest::newRow("quoted success without the full-width mark") << "alert('刷新成功')" << "failed" << "刷新成功";
        QTest::newRow("half-width mark is only a message") << "alert('刷新成功!')" << "failed" << "刷新成功!";
        QTest::newRow("site message") << "('M')" << "failed" << "M";
        QTest::newRow("first message wins") << "alert('房源不存在');alert('x');" << "failed" << "房源不存在";
        QTest::newRow("opening without closing quote") << "alert('刷新" << "failed" << "";
        QTest::newRow("empty answer") << "" << "failed" << "";
        // The time-out text holds no quoted message, so the outcome is a failure with an empty
        // message.
        QTest::newRow("time-out text")
            << "超时返回，指定网站不能访问，或者你的网络出现问题，你可以把参数中的＂超时返回＂的值设置长一些。" << "failed" << "";
    }

    void classify_refresh_answer() {
        QFETCH(QString, answer);
        QFETCH(QString, result);
        QFETCH(QString, outcome);
        // outcome_of builds the expected RefreshOutcome from a result name and a message.
        QCOMPARE(site::classify_refresh_answer(answer.toStdString()), testsupport::outcome_of(result.toStdString(), outcome.toStdString()));
    }

    void refresh_url_fills_agent_then_id_data() {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("agentid_and_houseid");
        QTest::newRow("digits as they are") << "4321" << "10001" << "agentid=4321&mendianID=0&action=refhouse&houseid=10001";
        // An empty agent still yields the parameter, with nothing after its "=".
        QTest::newRow("empty agent") << "" << "7" << "agentid=&mendianID=0&action=refhouse&houseid=7";
        // A typed ID must not end the query or add a parameter; non-ASCII goes as GBK bytes.
        QTest::newRow("query characters encoded")
            << "[id]" << "1&action=del#x 中" << "agentid=%5Bid%5D&mendianID=0&action=refhouse&houseid=1%26action%3Ddel%23x%20%D6%D0";
    }

    void refresh_url_fills_agent_then_id() {
        QFETCH(QString, agent);
        QFETCH(QString, id);
        QFETCH(QString, agentid_and_houseid);
        // The fixed prefix and the pageurl tail are the same for every row; only the agentid and
        // houseid values change.
        const std::string url = site::refresh_url(kHosts, agent.toStdString(), id.toStdString());
        // The pageurl tail is written with lower-case hex (%2f), while values encoded by
        // refresh_url come out upper-case (%5B). The test pins both forms.
        QCOMPARE(q(url), QStringLiteral("http://office.test:82/Magent/House/HouseListAction.aspx?businesstype=cs&page=1&"
                                        "pagesize=20&flag=1&") +
                             agentid_and_houseid +
                             QStringLiteral("&pageurl=%2fmagent%2fhouse%2fhouselist.aspx%3fbusinesstype%3dcs%26page%3d1%26"
                                            "pagesize%3d20%26flag%3d1"));
    }

    void refresh_listing_sends_a_plain_get_and_reports_sign_out() {
        // Three answers for the three awaited refreshes. The later cancel and replace calls fall
        // back to the last answer.
        ScriptedRunner runner({"alert('刷新成功！');", "<p>请先登录！</p>", "alert('请先登录！')"});
        site::SiteSession session;
        session.set_agent_id("4321");
        site::ListingRefresher refresher(runner, kHosts, session);

        QCOMPARE(refresh(refresher, "10001"), testsupport::outcome_of("succeeded", "刷新成功"));
        // The agent ID is read at every request, not when the refresher was made.
        session.set_agent_id("");
        // With the agent ID cleared, the site's sign-in prompt is reported as signed out.
        QCOMPARE(refresh(refresher, "10002"), testsupport::outcome_of("signed out", "未登录账号"));
        QCOMPARE(refresh(refresher, "10002"), testsupport::outcome_of("signed out", "未登录账号"));

        // Checked before the cancel part below adds more requests.
        QCOMPARE(runner.urls.size(), 3u);
        QCOMPARE(q(runner.urls[0]), q(site::refresh_url(kHosts, "4321", "10001")));
        QCOMPARE(q(runner.urls[1]), q(site::refresh_url(kHosts, "", "10002")));
        // No refresh request may add a cookie, header, proxy or body of its own.
        QVERIFY(std::all_of(runner.plain_get.begin(), runner.plain_get.end(), [](bool b) { return b; }));

        // A request given up, or replaced by the next one, never answers.
        int answers = 0;
        refresher.refresh_listing("1", [&](site::RefreshOutcome) { ++answers; });
        refresher.cancel();
        // Starting a new refresh replaces this one before its timer fires.
        refresher.refresh_listing("2", [&](site::RefreshOutcome) { answers += 10; });
        refresher.refresh_listing("3", [&](site::RefreshOutcome) { answers += 100; });
        // Only the last callback runs. If the cancelled or replaced request had answered too, the
        // count would be 101 or 110.
        QTRY_COMPARE(answers, 100);
        // This waits past another round of timers to show that a late answer never comes.
        QTest::qWait(20);
        QCOMPARE(answers, 100);
    }

    void refresh_listing_reads_gbk_only() {
        // The same answer in UTF-8 must not pass for success; a stray lead byte right before
        // the marker must not swallow it.
        site::SiteSession session;
        // Sends its body exactly as given, with no GBK conversion, so the test controls every
        // byte.
        struct Utf8Runner final : http::RequestRunner {
            std::string body;
            std::unique_ptr<http::PendingRequest> send(const std::string&, const http::RequestOptions&, Done done) override {
                return std::make_unique<PlayedBack>(body, std::move(done));
            }
        } raw;
        site::ListingRefresher refresher(raw, kHosts, session);
        raw.body = "alert('\xE5\x88\xB7\xE6\x96\xB0\xE6\x88\x90\xE5\x8A\x9F\xEF\xBC\x81');"; // UTF-8
        // Read as GBK, these UTF-8 bytes do not form the success text. The check is only that the
        // text differs.
        QVERIFY(refresh(refresher, "1").text != "刷新成功");
        raw.body = "alert\xFF\x81" + common::to_gbk("('刷新成功！');");
        // The stray bytes before the marker are not allowed to join with the opening of the quoted
        // text.
        QCOMPARE(refresh(refresher, "1").text, std::string("刷新成功"));
    }

    // Before a run sends anything it makes sure of the agent ID: what the top page says.
    void take_agent_id_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("read");
        QTest::addColumn<QString>("agent_id");
        QTest::newRow("found") << "var a = { AgentId: '4321' };" << int(engine::AgentIdRead::Found) << "4321";
        QTest::newRow("asks for a sign-in") << "<p>请先登录！<a href=\"/\">返回登录页</a></p>"
                                            << int(engine::AgentIdRead::SignedOut) << "old";
        // A sign-in prompt wins over an ID on the same page.
        QTest::newRow("sign-in asked beside an ID") << "AgentId: '4321' 请先登录" << int(engine::AgentIdRead::SignedOut) << "old";
        QTest::newRow("no answer") << "" << int(engine::AgentIdRead::NoAnswer) << "old";
        QTest::newRow("time-out text")
            << "超时返回，指定网站不能访问，或者你的网络出现问题，你可以把参数中的＂超时返回＂的值设置长一些。"
            << int(engine::AgentIdRead::NoAnswer) << "old";
        // A page with neither an ID nor a prompt counts as no answer, like an empty or time-out
        // page.
        QTest::newRow("an error page") << "<h1>503</h1>" << int(engine::AgentIdRead::NoAnswer) << "old";
    }

    void take_agent_id() {
        QFETCH(QString, page);
        QFETCH(int, read);
        QFETCH(QString, agent_id);
        site::SiteSession session;
        session.set_agent_id("old");
        // The enum is compared as int because the data column is typed int.
        QCOMPARE(int(site::take_agent_id(page.toStdString(), session)), read);
        QCOMPARE(q(session.agent_id()), agent_id);
    }

    // The marker is matched without regard to letter case. The value is taken exactly as written
    // between the quotes, from the first marker. A missing closing quote or missing marker gives
    // an empty string.
    void agent_id_in_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("agent_id");
        QTest::newRow("marker as the site writes it") << "var a = { AgentId: '4321', x: 1 };" << "4321";
        QTest::newRow("marker in lower case") << "agentid: '4321'" << "4321";
        QTest::newRow("kept unchanged") << "AgentId: ' 12a '" << " 12a ";
        QTest::newRow("no closing quote") << "AgentId: '4321" << "";
        QTest::newRow("twice: the first") << "AgentId: '11' AgentId: '22'" << "11";
        QTest::newRow("no marker") << "<p>请先登录！</p>" << "";
        QTest::newRow("empty value") << "AgentId: ''" << "";
    }

    void agent_id_in() {
        QFETCH(QString, page);
        QFETCH(QString, agent_id);
        QCOMPARE(q(site::agent_id_in(page.toStdString())), agent_id);
    }

    // A read that finds nothing never clears an ID known before: a run under way keeps sending
    // with it, and the site tells whether it still counts.
    void read_agent_id_keeps_a_known_id_when_it_finds_none() {
        // The answers are, in turn: an ID, a sign-in page that carries no ID, and then a new ID.
        ScriptedRunner runner({"AgentId: '4321'", "<p>请先登录！</p>", "AgentId: '99'"});
        site::SiteSession session;
        QVERIFY(site::read_agent_id(runner, kHosts, session));
        QCOMPARE(q(session.agent_id()), QStringLiteral("4321"));
        // Returns false on the sign-in page while the ID read before stays.
        QVERIFY(!site::read_agent_id(runner, kHosts, session));
        QCOMPARE(q(session.agent_id()), QStringLiteral("4321"));
        QVERIFY(site::read_agent_id(runner, kHosts, session));
        QCOMPARE(q(session.agent_id()), QStringLiteral("99"));
        // Every read goes to the back office's top page.
        QCOMPARE(q(runner.urls[0]), QStringLiteral("http://office.test:82/magent/top.aspx"));
        QVERIFY(runner.plain_get[0] && runner.plain_get[1]);
    }

    // Only a start at the portal home can change. A signed-out answer keeps it there, and any
    // other answer, even an empty one or the prompt without its full-width mark, moves it to the
    // sale listing page. Other starts come back unchanged.
    void first_page_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("first");
        const QString home = q(kHosts.portal_home());
        const QString sale = q(kHosts.sale_listing_page());
        const QString rent = q(kHosts.rent_listing_page());
        QTest::newRow("home, signed out") << home << "<p>请先登录！</p>" << home;
        QTest::newRow("home, signed in") << home << "<input type=\"checkbox\" name=\"selectitem\">" << sale;
        QTest::newRow("no start address") << "" << "" << "";
        QTest::newRow("home, no answer") << home << "" << sale;
        QTest::newRow("home, prompt without the mark") << home << "请先登录" << sale;
        QTest::newRow("rent page, signed out") << rent << "<p>请先登录！</p>" << rent;
        // The home address is compared as text, so a different letter case does not count as home.
        QTest::newRow("home in other letter case is not home") << "HTTP://portal.test:81/" << "请先登录！"
                                                               << "HTTP://portal.test:81/";
    }

    void first_page() {
        QFETCH(QString, start);
        QFETCH(QString, answer);
        QFETCH(QString, first);
        ScriptedRunner runner({answer.toStdString()});
        site::SiteSession session;
        session.set_start_address(start.toStdString());
        // first_page returns the page the window should open on.
        QCOMPARE(q(site::first_page(runner, kHosts, session)), first);
        // The check is asked for whatever the start address.
        QCOMPARE(runner.urls.size(), 1u);
        // The check always asks the sale listing page, even for an empty or non-home start.
        QCOMPARE(q(runner.urls[0]), q(kHosts.sale_listing_page()));
    }

    // Against the simulator, through the program's own HTTP client and cookie jar.

    void refresh_outcomes_from_the_site_data() {
        // Knob values the simulator understands: success, login, message:<text>, invalid_gbk,
        // close, huge:<size>.
        QTest::addColumn<QString>("answer"); // the simulator's answer knob for the house
        QTest::addColumn<bool>("signed_in");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("success") << "success" << true << "succeeded" << "刷新成功";
        QTest::newRow("signed out") << "success" << false << "signed out" << "未登录账号";
        QTest::newRow("site says sign in") << "login" << true << "signed out" << "未登录账号";
        QTest::newRow("site message") << "message:房源不存在" << true << "failed" << "房源不存在";
        QTest::newRow("stray bytes before the marker") << "invalid_gbk" << true << "succeeded" << "刷新成功";
        QTest::newRow("closed without answer") << "close" << true << "failed" << "";
        // A body of about three megabytes with the marker last, so the whole body has to be read.
        QTest::newRow("big answer, marker at its end") << "huge:3000000" << true << "succeeded" << "刷新成功";
    }

    void refresh_outcomes_from_the_site() {
        QFETCH(QString, answer);
        QFETCH(bool, signed_in);
        QFETCH(QString, result);
        QFETCH(QString, outcome);
        // Rows marked signed out leave the jar without the simulator's session cookie.
        if (signed_in)
            sign_jar_in();
        // This sets what the simulator answers for house 10001 in this test.
        QVERIFY(sim_.set_knob("refresh.10001", answer.toStdString()));
        site::SiteSession session;
        session.set_agent_id("4321");
        // sim_hosts() points both portal and back office at the simulator.
        site::ListingRefresher refresher(*runner_, sim_hosts(), session);
        QCOMPARE(refresh(refresher, "10001"), testsupport::outcome_of(result.toStdString(), outcome.toStdString()));
    }

    void refresh_request_is_sent_as_built() {
        sign_jar_in();
        site::SiteSession session;
        session.set_agent_id("4321");
        site::ListingRefresher refresher(*runner_, sim_hosts(), session);
        QCOMPARE(refresh(refresher, "10002").text, std::string("刷新成功"));
        const auto seen = sim_.requests();
        // Exactly one request reached the simulator during this test: the refresh itself.
        QCOMPARE(seen.size(), 1u);
        QCOMPARE(q(seen[0].method), QStringLiteral("GET"));
        QCOMPARE(q(seen[0].target),
                 QStringLiteral("/Magent/House/HouseListAction.aspx?businesstype=cs&page=1&pagesize=20&flag=1&"
                                "agentid=4321&mendianID=0&action=refhouse&houseid=10002&pageurl=%2fmagent%2fhouse%2f"
                                "houselist.aspx%3fbusinesstype%3dcs%26page%3d1%26pagesize%3d20%26flag%3d1"));
        // The cookie from sign_jar_in must reach the site through the Network's jar, since the
        // refresher adds no cookies itself.
        QVERIFY(seen[0].header("Cookie").find(cookie_.pair()) != std::string::npos);
    }

    void agent_id_follows_the_sign_in_on_the_site() {
        site::SiteSession session;
        site::ListingRefresher refresher(*runner_, sim_hosts(), session);
        // The run's own read, before it sends anything: signed out, then signed in.
        QVERIFY(!refresher.knows_agent_id());
        // With no session cookie, the top page asks for a sign-in.
        QCOMPARE(read_id(refresher), engine::AgentIdRead::SignedOut);
        sign_jar_in();
        QCOMPARE(read_id(refresher), engine::AgentIdRead::Found);
        QVERIFY(refresher.knows_agent_id());
        // The ID comes from the simulator's top page once the jar holds its cookie.
        QCOMPARE(q(session.agent_id()), QStringLiteral("4321"));
        QCOMPARE(q(sim_.requests().back().target), QStringLiteral("/magent/top.aspx"));

        // "我已登录" signed out on the site: the ID found before stays, and the site says no.
        QVERIFY(sim_.sign_out_everywhere());
        // The session is ended on the simulator only, so the jar still holds the now-dead cookie.
        QVERIFY(!site::read_agent_id(*runner_, sim_hosts(), session));
        QCOMPARE(q(session.agent_id()), QStringLiteral("4321"));
        QCOMPARE(refresh(refresher, "10001").text, std::string("未登录账号"));
        // The refresh was still sent with the kept ID, and the site's answer is what reports the
        // sign-out.
        QVERIFY(sim_.requests().back().target.find("&agentid=4321&") != std::string::npos);
    }

    void first_page_follows_the_sign_in_on_the_site() {
        const site::SiteHosts hosts = sim_hosts();
        site::SiteSession session;
        session.set_start_address(hosts.portal_home());
        // Signed out: the window stays on the portal home.
        QCOMPARE(q(site::first_page(*runner_, hosts, session)), q(hosts.portal_home()));
        sign_jar_in();
        QCOMPARE(q(site::first_page(*runner_, hosts, session)), q(hosts.sale_listing_page()));
        const auto seen = sim_.requests();
        // Each first_page call sends exactly one check request.
        QCOMPARE(seen.size(), 2u);
        QCOMPARE(q(seen[1].target), QStringLiteral("/magent/house/houselist.aspx?businesstype=cs"));
    }

    // Missing or blank values fall back to the defaults. A host with a port is used as it stands.
    // A pasted address keeps only its host and port, trimmed and with letter case kept, and an
    // https scheme comes back as http.
    void hosts_come_from_the_settings_file_data() {
        QTest::addColumn<QString>("portal");
        QTest::addColumn<QString>("backoffice");
        QTest::addColumn<QString>("portal_home");
        QTest::addColumn<QString>("top_page");
        const QString default_home = q("http://" + std::string(site::kDefaultPortalHost) + "/");
        const QString default_top = q("http://" + std::string(site::kDefaultBackofficeHost) + "/magent/top.aspx");
        // A null portal means nothing is written, as opposed to an empty value written to the
        // file.
        QTest::newRow("missing") << QString() << QString() << default_home << default_top;
        QTest::newRow("host and port") << "127.0.0.1:8080" << "127.0.0.1:8081" << "http://127.0.0.1:8080/"
                                       << "http://127.0.0.1:8081/magent/top.aspx";
        QTest::newRow("pasted address") << "  http://Portal.test/login " << "https://office.test:9/x/y"
                                        << "http://Portal.test/" << "http://office.test:9/magent/top.aspx";
        // Whitespace, including a full-width space, or a bare slash counts as blank.
        QTest::newRow("blank value") << "　 " << "/" << default_home << default_top;
    }

    void hosts_come_from_the_settings_file() {
        QFETCH(QString, portal);
        QFETCH(QString, backoffice);
        QFETCH(QString, portal_home);
        QFETCH(QString, top_page);
        QTemporaryDir dir;
        // The settings file lives in a temporary folder, which is removed when dir goes out of
        // scope.
        const store::SettingsFile settings(std::filesystem::path(dir.path().toStdString()) / "pz.ini");
        if (!portal.isNull()) {
            QVERIFY(settings.write(store::keys::kSiteSection, store::keys::kPortalHost, portal.toStdString()));
            QVERIFY(settings.write(store::keys::kSiteSection, store::keys::kBackofficeHost, backoffice.toStdString()));
        }
        const site::SiteHosts hosts = site::load_site_hosts(settings);
        QCOMPARE(q(hosts.portal_home()), portal_home);
        QCOMPARE(q(hosts.top_page()), top_page);
    }

    // Which pages are the site's: the host and the port of the settings (or the scheme's own
    // port when they name none), never a host that only looks like it.
    void site_pages_are_those_of_its_hosts_data() {
        QTest::addColumn<QString>("portal");
        QTest::addColumn<QString>("backoffice");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("site");
        QTest::addColumn<bool>("backoffice_page");
        const QString portal = q(std::string(site::kDefaultPortalHost));
        const QString office = q(std::string(site::kDefaultBackofficeHost));
        const auto on = [](const char* scheme, const QString& host, const char* rest) {
            return QString::fromUtf8(scheme) + host + QString::fromUtf8(rest);
        };
        QTest::newRow("portal home") << portal << office << on("http://", portal, "/") << true << false;
        // This is the default portal host in other letter case, with http's own port written out.
        QTest::newRow("letter case and port 80") << portal << office << "http://AGENT.soufang.COM:80/x" << true << false;
        QTest::newRow("back office over https") << portal << office << on("https://", office, "/magent/top.aspx") << true << true;
        QTest::newRow("another port") << portal << office << on("http://", portal, ":8080/") << false << false;
        QTest::newRow("https on port 80") << portal << office << on("https://", portal, ":80/") << false << false;
        QTest::newRow("a host ending like it") << portal << office << on("http://evil", portal, "/") << false << false;
        QTest::newRow("a host beginning like it") << portal << office << on("http://", portal, ".evil.test/") << false << false;
        // The portal's name appears only before the "@", so the real host is evil.test.
        QTest::newRow("its name in the user part") << portal << office << on("http://", portal, "@evil.test/") << false << false;
        QTest::newRow("another scheme") << portal << office << on("ftp://", portal, "/") << false << false;
        // Text that is not an address is no page.
        QTest::newRow("not an address") << portal << office << "搜房帮登录" << false << false;
        const QString sim_portal = QStringLiteral("127.0.0.1:8080"), sim_office = QStringLiteral("127.0.0.1:8081");
        QTest::newRow("port set") << sim_portal << sim_office << "http://127.0.0.1:8081/magent/top.aspx" << true << true;
        QTest::newRow("port set, the scheme's own") << sim_portal << sim_office << "http://127.0.0.1/" << false << false;
        QTest::newRow("port set, another name") << sim_portal << sim_office << "http://localhost:8080/" << false << false;
    }
    void site_pages_are_those_of_its_hosts() {
        QFETCH(QString, portal);
        QFETCH(QString, backoffice);
        QFETCH(QString, address);
        QFETCH(bool, site);
        QFETCH(bool, backoffice_page);
        // Each row builds its hosts from the two strings.
        const site::SiteHosts hosts{portal.toStdString(), backoffice.toStdString()};
        QCOMPARE(hosts.is_site_page(address.toStdString()), site);
        QCOMPARE(hosts.is_backoffice_page(address.toStdString()), backoffice_page);
    }

    void hosts_written_are_read_back() {
        QTemporaryDir dir;
        const store::SettingsFile settings(std::filesystem::path(dir.path().toStdString()) / "pz.ini");
        // This key shares the hosts' section; writing the hosts must leave it in place.
        QVERIFY(settings.write(store::keys::kSiteSection, store::keys::kUser, "agent"));
        const site::SiteHosts hosts{sim_.host(), "127.0.0.1:1"};
        QVERIFY(site::write_site_hosts(settings, hosts));
        // Relies on SiteHosts having an operator==, so the comparison covers both hosts.
        QVERIFY(site::load_site_hosts(settings) == hosts);
        QCOMPARE(q(settings.read(store::keys::kSiteSection, store::keys::kUser)), QStringLiteral("agent"));
        const store::SettingsFile nowhere(std::filesystem::path(dir.path().toStdString()) / "missing" / "pz.ini");
        // A folder that does not exist makes the write fail and return false.
        QVERIFY(!site::write_site_hosts(nowhere, hosts));
    }

private:
    // The simulator serves both sides on one host.
    site::SiteHosts sim_hosts() const { return {sim_.host(), sim_.host()}; }

    // The browser would leave this cookie in the shared jar after the agent signed in.
    void sign_jar_in() {
        // Returns the simulator's session cookie; it is empty if the sign-in did not work.
        cookie_ = sim_.sign_in();
        QVERIFY(!cookie_.empty());
        http::Cookie cookie;
        // A jar cookie is sent only to a matching host, so this domain must be the address the
        // runner talks to.
        cookie.domain = "127.0.0.1";
        cookie.http_only = true;
        cookie.name = cookie_.name;
        cookie.value = cookie_.value;
        network_->set_cookie(cookie);
    }

    // Lives across all tests; init() resets it.
    sitesim::Simulator sim_;
    // Kept so a test can look for its name and value in the requests the simulator saw.
    sitesim::SessionCookie cookie_;
    std::unique_ptr<http::Network> network_;
    std::unique_ptr<http::CurlRequestRunner> runner_;
};

// Builds a main without widgets. The event loop is still there for QTimer and qWait.
QTEST_GUILESS_MAIN(SiteTests)
#include "site_tests.moc"
