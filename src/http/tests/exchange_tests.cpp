// Requests against the local site simulator: what goes out byte for byte, what comes back, and
// how the runner behaves when the server is slow, silent or rude.

#include "suites.h"

#include "http/curl_request_runner.h"
#include "http/http_transaction.h"
#include "http/request_headers.h"
#include "site-sim/simulator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace http;

namespace {

// Sent after the User-Agent line unless an extra header line replaces it, as the "extra
// Accept-Encoding" row expects.
const std::string kAccept =
    "Accept: image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
// The last of the fixed lines: the Cookie, Content-Type and Content-Length lines that some rows
// expect come after it.
const std::string kLanguage = "Accept-Language: zh-cn\r\n";
// Built from the runner's own constant, so the expected head follows whatever default the runner
// sends.
const std::string kUserAgent = "User-Agent: " + std::string(kDefaultUserAgent) + "\r\n";

// A network (and so a jar) and a runner of their own for each test, so no cookie leaks from one
// into the next.
struct Client {
    // What the browser would be told; shared with the listener.
    struct Heard {
        // The listener appends and heard() reads only while holding this mutex.
        std::mutex mutex;
        std::vector<Cookie> cookies;
    };
    // The listener lambda captures this shared_ptr by value rather than `this`, so the list it
    // appends to lives as long as the lambda does, whatever order the members are destroyed in.
    std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
    Network network;
    // Declared after network, so the runner, which holds the network, is built after it and
    // destroyed before it.
    CurlRequestRunner runner{network};

    Client() {
        network.set_cookie_listener([heard = heard_](const std::vector<Cookie>& cookies) {
            std::lock_guard lock(heard->mutex);
            // Each batch is appended in arrival order, so heard() lists cookies in the order the
            // responses set them.
            heard->cookies.insert(heard->cookies.end(), cookies.begin(), cookies.end());
        });
    }
    // The URL is taken by value because http_request may rewrite its argument in place (see
    // host_port_and_scheme); the caller's string stays as it was.
    std::string get(std::string url, RequestOptions options = {}) { return runner.http_request(url, options); }
    // "name=value path" of each cookie heard.
    std::vector<std::string> heard() {
        std::lock_guard lock(heard_->mutex);
        std::vector<std::string> names;
        // For example, a cookie a=1 with path "/" gives "a=1 /".
        for (const Cookie& c : heard_->cookies)
            names.push_back(c.name + "=" + c.value + " " + c.path);
        return names;
    }
};

// Each entry name under /proc/self/fd is the number of a descriptor open in this process.
QStringList open_descriptors() { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

// Only compared before and after a test, so the count matters only as a difference.
int open_files() { return static_cast<int>(open_descriptors().size()); }

// The descriptors a child process would inherit.
QStringList inheritable_descriptors() {
    QStringList found;
    for (const QString& fd : open_descriptors()) {
        // F_GETFD returns the descriptor flags; without FD_CLOEXEC the descriptor survives an
        // exec. A negative result, for a descriptor closed since the listing, is skipped.
        const int flags = ::fcntl(fd.toInt(), F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0)
            found << fd;
    }
    return found;
}

// True when some IPv4 socket of this process is connected to `port` on its peer side.
bool connected_to(int port) {
    for (const QString& fd : open_descriptors()) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        // getpeername fails for anything that is not a connected socket, so only live connections
        // pass; the port comes in network byte order, hence ntohs.
        if (::getpeername(fd.toInt(), reinterpret_cast<sockaddr*>(&peer), &size) == 0 && peer.sin_family == AF_INET &&
            ntohs(peer.sin_port) == port)
            return true;
    }
    return false;
}

// The first cookie with that name, or null when there is none.
const Cookie* find_cookie(const std::vector<Cookie>& cookies, const std::string& name) {
    const auto it = std::find_if(cookies.begin(), cookies.end(), [&](const Cookie& c) { return c.name == name; });
    return it == cookies.end() ? nullptr : &*it;
}

// A port that nothing listens on once this returns: the system picks a free port for the listener,
// which closes when the function ends.
int refused_port() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort(); // closed again when `server` goes
}

bool has_cookie(const std::vector<Cookie>& cookies, const std::string& name, const std::string& value) {
    return std::any_of(cookies.begin(), cookies.end(),
                       [&](const Cookie& c) { return c.name == name && c.value == value && c.domain == "127.0.0.1"; });
}

} // namespace

// One simulator serves every test: it is started once, and init() resets it before each test
// function, so the requests and settings recorded by one test do not reach the next.
class ExchangeTests : public QObject {
    Q_OBJECT
    sitesim::Simulator sim_;

    std::string page(const std::string& path) const { return sim_.url(path); }
    // Makes the simulator answer requests for `path` in the way named by `answer`.
    void fault(const std::string& answer, const std::string& path) {
        QVERIFY(sim_.set_knob("fault", answer));
        QVERIFY(sim_.set_knob("fault_path", path));
    }

private Q_SLOTS:
    // A failure here stops the whole suite, since no test can reach the simulator.
    void initTestCase() { QVERIFY2(sim_.start(), "the site simulator did not start"); }
    void init() { QVERIFY(sim_.reset()); }

    // Each row gives the extra header text, the method code, the body, the cookie text and the
    // exact header lines expected after the Host line.
    void sent_head_data() {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<int>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("cookies");
        QTest::addColumn<QByteArray>("lines"); // what follows the Host line
        // The Referer sent is the requested URL itself.
        const std::string referer = "Referer: " + page("/Echo/Page?x=1") + "\r\n";
        const QByteArray plain = bytes(kUserAgent + kAccept + referer + kLanguage);
        QTest::newRow("plain GET") << QByteArray() << 0 << QByteArray() << QByteArray() << plain;
        // Method codes 0 and 2 both send GET; only 1 sends POST (see sent_head).
        QTest::newRow("method 2 sends GET") << QByteArray() << 2 << QByteArray() << QByteArray() << plain;
        QTest::newRow("cookie text") << QByteArray() << 0 << QByteArray() << QByteArray("k=v; m=2")
                                     << plain + "Cookie: k=v; m=2\r\n";
        QTest::newRow("POST with a 5-byte body")
            << QByteArray() << 1 << QByteArray("a=1&b") << QByteArray()
            << plain + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 5\r\n";
        // Nothing of ours says how long the body is; the framing line is curl's, as a server may
        // refuse a POST without one.
        QTest::newRow("POST without a body") << QByteArray() << 1 << QByteArray() << QByteArray()
                                             << plain + "Content-Length: 0\r\n";
        // With this extra line the default Accept line is left out, and the extra line takes its
        // place between User-Agent and Referer.
        QTest::newRow("extra Accept-Encoding")
            << QByteArray("Accept-Encoding: identity\r\n") << 0 << QByteArray() << QByteArray()
            << bytes(kUserAgent + "Accept-Encoding: identity\r\n" + referer + kLanguage);
        // The extra line "RefererNo" drops the Referer line and is not sent itself.
        QTest::newRow("RefererNo") << QByteArray("RefererNo\r\n") << 0 << QByteArray() << QByteArray()
                                   << bytes(kUserAgent + kAccept + kLanguage);
        // An extra User-Agent line replaces the default one and keeps first place.
        QTest::newRow("User-Agent line") << QByteArray("User-Agent: Tool/2\r\n") << 0 << QByteArray() << QByteArray()
                                         << bytes("User-Agent: Tool/2\r\n" + kAccept + referer + kLanguage);
    }
    void sent_head() {
        QFETCH(QByteArray, extra);
        QFETCH(int, method);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, cookies);
        QFETCH(QByteArray, lines);
        Client client;
        RequestOptions options;
        options.method = method;
        options.extra_headers = text(extra);
        options.body = text(body);
        options.cookies = text(cookies);
        // A non-empty body shows that the request was answered before its head is inspected.
        QVERIFY(!client.get(page("/Echo/Page?x=1"), options).empty());

        const auto requests = sim_.requests();
        // Exactly one request, so nothing was retried or sent ahead of it.
        QCOMPARE(requests.size(), 1u);
        const std::string verb = method == 1 ? "POST" : "GET";
        // The whole head is compared up to the closing blank line, so any extra, missing or
        // reordered header line fails the row.
        QCOMPARE(bytes(requests[0].raw_head),
                 bytes(verb + " /Echo/Page?x=1 HTTP/1.1\r\nHost: " + sim_.host() + "\r\n") + lines + "\r\n");
        QCOMPARE(bytes(requests[0].body), body);
    }

    // Without cookie text the jar's cookies go out; with it only the caller's, in one line.
    void jar_or_cookie_text() {
        Client client;
        Cookie jarred;
        jarred.domain = "127.0.0.1";
        jarred.name = "jarred";
        jarred.value = "1";
        // Put straight into the jar, without any response setting it.
        client.network.set_cookie(jarred);
        RequestOptions with_text;
        with_text.cookies = "k=v";
        client.get(page("/one"));
        client.get(page("/two"), with_text);
        const auto requests = sim_.requests();
        QCOMPARE(requests.size(), 2u);
        QCOMPARE(bytes(requests[0].header("Cookie")), QByteArray("jarred=1"));
        // Header names are compared in lower case, so a second cookie line in any spelling would
        // also be counted.
        const auto cookie_lines = std::count_if(requests[1].headers.begin(), requests[1].headers.end(),
                                                [](const auto& h) { return QByteArray::fromStdString(h.first).toLower() == "cookie"; });
        QCOMPARE(cookie_lines, 1);
        QCOMPARE(bytes(requests[1].header("Cookie")), QByteArray("k=v"));
    }

    void host_port_and_scheme() {
        Client client;
        // Upper-case host and mixed-case path: the Host header comes out in lower case while the
        // target keeps its case.
        client.get("http://LocalHost:" + std::to_string(sim_.port()) + "/Path/Case?Q=1");
        std::string bare = "127.0.0.1:" + std::to_string(sim_.port()) + "/no/scheme";
        // Called on an lvalue so that the rewrite shows: a URL without a scheme is completed in
        // place to the same form page() returns.
        client.runner.http_request(bare);
        QCOMPARE(bytes(bare), bytes(page("/no/scheme")));

        const auto requests = sim_.requests();
        QCOMPARE(requests.size(), 2u);
        QCOMPARE(bytes(requests[0].header("Host")), bytes("localhost:" + std::to_string(sim_.port())));
        QCOMPARE(bytes(requests[0].target), QByteArray("/Path/Case?Q=1"));
        QCOMPARE(bytes(requests[1].target), QByteArray("/no/scheme"));
    }

    // The proxy serves plain HTTP: the request goes to it with the whole URL as its target.
    void proxy() {
        Client client;
        RequestOptions options;
        // The target host ends in .invalid, a name reserved never to resolve, so an answer can
        // come only through the proxy.
        options.proxy = sim_.host();
        client.get("http://listing.invalid/Page?x=1", options);
        const auto requests = sim_.requests();
        QCOMPARE(requests.size(), 1u);
        QCOMPARE(bytes(requests[0].target), QByteArray("http://listing.invalid/Page?x=1"));
        QCOMPARE(bytes(requests[0].header("Host")), QByteArray("listing.invalid"));
    }

    void blank_url_sends_nothing() {
        Client client;
        std::string headers = "untouched";
        RequestOptions options;
        options.returned_headers = &headers;
        // Only spaces and two non-ASCII bytes: no request goes out, the result is empty, and
        // neither the URL nor returned_headers is touched.
        std::string blank = "  \xa1\xa1 ";
        QCOMPARE(bytes(client.runner.http_request(blank, options)), QByteArray());
        QCOMPARE(bytes(blank), QByteArray("  \xa1\xa1 "));
        QCOMPARE(bytes(headers), QByteArray("untouched"));
        QVERIFY(sim_.requests().empty());
    }

    void cookies_a_response_sets_data() {
        // Response cookies should reach the jar and the listener whether or not the request sent
        // cookie text of its own.
        QTest::addColumn<QByteArray>("cookie_text");
        QTest::newRow("jar in use") << QByteArray();
        QTest::newRow("with cookie text") << QByteArray("k=v");
    }
    void cookies_a_response_sets() {
        QFETCH(QByteArray, cookie_text);
        Client client;
        std::string headers, cookies;
        RequestOptions options;
        options.cookies = text(cookie_text);
        options.returned_headers = &headers;
        options.returned_cookies = &cookies;
        // respond_url builds a URL on which the simulator answers with the given status, header
        // lines and body.
        QCOMPARE(bytes(client.get(sim_.respond_url(200, {"Set-Cookie: a=1; path=/", "Set-Cookie: b=2"}, "ok"), options)),
                 QByteArray("ok"));
        // Only name=value pairs, each followed by ";", with attributes dropped: "a=1; path=/" and
        // "b=2" give "a=1;b=2;".
        QCOMPARE(bytes(cookies), QByteArray("a=1;b=2;"));
        QVERIFY2(headers.starts_with("HTTP/1.1 200"), headers.c_str());
        QVERIFY(headers.find("\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\n") != std::string::npos);
        // The header text starts with the status line, keeps each header line as received and ends
        // in one CRLF, without the blank line.
        QVERIFY(headers.ends_with("\r\n") && !headers.ends_with("\r\n\r\n"));
        // b=2 came with no Path yet is heard with "/" (see the last test).
        QCOMPARE(client.heard(), (std::vector<std::string>{"a=1 /", "b=2 /"}));
        const auto jar = client.network.cookies();
        QVERIFY(has_cookie(jar, "a", "1"));
        QVERIFY(has_cookie(jar, "b", "2"));

        // Cleared so that the next request is the only one recorded.
        sim_.clear_requests();
        client.get(sim_.respond_url(200, {}, "next"));
        // Cookies set by the first response go out on a later request that has no cookie text.
        const QByteArray sent = bytes(sim_.requests().at(0).header("Cookie"));
        QVERIFY2(sent.contains("a=1") && sent.contains("b=2"), sent.constData());
    }

    void redirects_data() {
        QTest::addColumn<bool>("follow");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("cookies");
        QTest::newRow("followed") << true << QByteArray("final") << QByteArray("HTTP/1.1 200") << QByteArray("after=2;");
        QTest::newRow("not followed") << false << QByteArray("moved") << QByteArray("HTTP/1.1 302")
                                      << QByteArray("before=1;");
    }
    void redirects() {
        QFETCH(bool, follow);
        Client client;
        const std::string target = sim_.respond_url(200, {"Set-Cookie: after=2"}, "final");
        std::string headers, cookies;
        RequestOptions options;
        options.follow_redirects = follow;
        options.returned_headers = &headers;
        options.returned_cookies = &cookies;
        // The 302 points to a 200 response and sets a cookie of its own.
        QCOMPARE(bytes(client.get(sim_.respond_url(302, {"Location: " + target, "Set-Cookie: before=1"}, "moved"), options)),
                 fetched<QByteArray>("body"));
        QVERIFY2(bytes(headers).startsWith(fetched<QByteArray>("status")), headers.c_str());
        // The search starts after the status line at index 0, so any other status line would mean
        // the redirect's headers were kept too.
        QVERIFY2(headers.find("HTTP/1.1", 1) == std::string::npos, "only the final response's headers");
        // Only the final response's cookies: after=2 when following, before=1 otherwise.
        QCOMPARE(bytes(cookies), fetched<QByteArray>("cookies"));
        // When following, the listener hears the cookies of both responses, so the redirect's
        // cookie still reaches the browser.
        QCOMPARE(client.heard().size(), follow ? 2u : 1u);
    }

    void time_out_leaves_outputs_alone() {
        fault("silent", "/silent");
        Client client;
        std::string headers = "before", cookies = "before";
        RequestOptions options;
        // The limit is in seconds: one second against a path that never answers.
        options.time_limit = 1;
        options.returned_headers = &headers;
        options.returned_cookies = &cookies;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(bytes(client.get(page("/silent"), options)), bytes(timeout_message()));
        // The lower bound leaves room for timer granularity; the upper bound catches a wait that
        // ignores the limit.
        QVERIFY2(clock.elapsed() >= 950 && clock.elapsed() < 10'000, std::to_string(clock.elapsed()).c_str());
        // After a time-out the outputs keep their old contents, whereas rude_servers expects them
        // emptied after other failures.
        QCOMPARE(bytes(headers), QByteArray("before"));
        QCOMPARE(bytes(cookies), QByteArray("before"));
    }

    void limit_of_zero_or_less_data() {
        QTest::addColumn<int>("limit");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -5;
    }
    void limit_of_zero_or_less() {
        Client client;
        RequestOptions options;
        options.time_limit = fetched<int>("limit");
        // A limit of zero or less gives the time-out message even for a page that answers, so it
        // means giving up at once, not having no limit.
        QCOMPARE(bytes(client.get(page("/fast"), options)), bytes(timeout_message()));
    }

    // The caller's event loop runs during the wait: a request started from a handler that runs
    // inside it completes before the outer one. The outer request goes to a server of the test's
    // own, on this thread, which answers only once the inner request has come back, so the
    // order cannot come out otherwise; and nothing of the test outlives it.
    void event_loop_runs_during_the_wait() {
        Client client;
        RequestOptions options;
        // A limit on both requests so that a wait that never ends still ends the test.
        options.time_limit = 20;
        std::vector<std::string> finished;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // Runs on this thread when the outer request's connection arrives, which can only happen
        // while the runner is waiting on the outer request and running the event loop.
        connect(&server, &QTcpServer::newConnection, &server, [&] {
            QTcpSocket* outer = server.nextPendingConnection();
            // The inner request is made and finished before the outer response is written, so
            // "inner" is always pushed first.
            finished.push_back(client.get(sim_.respond_url(200, {}, "ok"), options) == "ok" ? "inner" : "inner failed");
            outer->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nouter");
            outer->disconnectFromHost();
        });
        finished.push_back(client.get("http://127.0.0.1:" + std::to_string(server.serverPort()) + "/outer", options));
        QCOMPARE(finished, (std::vector<std::string>{"inner", "outer"}));
    }

    void zero_byte_in_the_body_data() {
        QTest::addColumn<int>("conversion");
        QTest::addColumn<QByteArray>("expected");
        // Kept as received, the body holds all 5 bytes, the zero included; conversion 1 stops at
        // the zero byte and gives "ab".
        QTest::newRow("as received") << 0 << QByteArray("ab\0cd", 5);
        QTest::newRow("from UTF-8") << 1 << QByteArray("ab");
    }
    void zero_byte_in_the_body() {
        Client client;
        RequestOptions options;
        options.body_conversion = fetched<int>("conversion");
        QCOMPARE(bytes(client.get(sim_.respond_url(200, {}, std::string_view("ab\0cd", 5)), options)),
                 fetched<QByteArray>("expected"));
    }

    void rude_servers_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("connection refused") << QByteArray("refused");
        QTest::newRow("reset") << QByteArray("reset");
        QTest::newRow("closed without an answer") << QByteArray("close");
        QTest::newRow("body shorter than announced") << QByteArray("truncate");
        QTest::newRow("invalid GBK") << QByteArray("invalid_gbk");
    }
    void rude_servers() {
        QFETCH(QByteArray, answer);
        Client client;
        RequestOptions options;
        options.time_limit = 20;
        std::string headers = "before", cookies = "before";
        options.returned_headers = &headers;
        options.returned_cookies = &cookies;
        // A normal answer for /rude first, both to compare the truncated case against and to show
        // that the page answers without the fault.
        const std::string normal = client.get(page("/rude"), options);
        QVERIFY(!normal.empty());

        std::string url = page("/rude");
        if (answer == "refused")
            url = "http://127.0.0.1:" + std::to_string(refused_port()) + "/rude";
        else
            fault(text(answer), "/rude");
        const std::string body = client.get(url, options);
        if (answer == "truncate") {
            QCOMPARE(bytes(body), bytes(normal)); // what was sent before the close
        } else if (answer == "invalid_gbk") {
            // Bytes that are not valid GBK reach the caller as they are.
            QVERIFY(body.find("\xff\x81") != std::string::npos);
        } else {
            // After these failures the body, headers and cookies are all set to empty, unlike
            // after a time-out.
            QCOMPARE(bytes(body), QByteArray());
            QCOMPARE(bytes(headers), QByteArray());
            QCOMPARE(bytes(cookies), QByteArray());
        }
    }

    // A body of up to 64 MiB comes whole; one byte more ends the request as one that got no
    // answer, whether the length was announced or not, and the runner goes on as usual.
    void big_bodies_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("whole");
        // "huge:" rows announce the length and "unsized:" rows do not; each pair is the limit
        // itself and one byte more.
        const QByteArray limit = QByteArray::number(qulonglong(kMaxBodyBytes));
        const QByteArray over = QByteArray::number(qulonglong(kMaxBodyBytes + 1));
        QTest::newRow("64 MiB, announced") << "huge:" + limit << true;
        QTest::newRow("64 MiB, unannounced") << "unsized:" + limit << true;
        QTest::newRow("a byte more, announced") << "huge:" + over << false;
        QTest::newRow("a byte more, unannounced") << "unsized:" + over << false;
    }
    void big_bodies() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, whole);
        fault(text(answer), "/big");
        Client client;
        RequestOptions options;
        // Long enough for 64 MiB through the loopback.
        options.time_limit = 120;
        std::string headers = "before";
        options.returned_headers = &headers;
        const std::string body = client.get(page("/big"), options);
        if (whole) {
            QCOMPARE(body.size(), kMaxBodyBytes);
            QVERIFY(!headers.empty());
        } else {
            QCOMPARE(bytes(body), QByteArray());
            QCOMPARE(bytes(headers), QByteArray());
        }
        // The runner still works after an over-long body.
        QVERIFY(!client.get(page("/after")).empty());
    }

    // A request given up at its limit is taken off the network at once: no connection is left
    // open, and the next request goes out as usual.
    void hundred_time_outs_leave_nothing_open() {
        fault("silent", "/silent");
        Client client;
        RequestOptions quick;
        // A limit of 0 gives up at once (see limit_of_zero_or_less).
        quick.time_limit = 0;
        RequestOptions one_second;
        one_second.time_limit = 1;
        // The warm-up opens whatever the first request opens before the count is taken, so only
        // what the time-outs leave open is measured.
        client.get(page("/warm-up"));
        const int before = open_files();
        for (int i = 0; i < 100; ++i)
            QCOMPARE(bytes(client.get(page("/silent"), quick)), bytes(timeout_message()));
        for (int i = 0; i < 2; ++i)
            QCOMPARE(bytes(client.get(page("/silent"), one_second)), bytes(timeout_message()));
        // The warm-up's connection may have gone as well.
        QVERIFY(open_files() <= before);
        QVERIFY(!client.get(page("/after")).empty());
    }

    // A child process of the program (the browser, an alert's command) inherits no socket of the
    // network's: neither a connection kept alive for the next request nor the multi handle's own.
    void no_socket_of_the_network_is_inherited() {
        // Taken before the client exists, so any difference comes from the client's request.
        const QStringList before = inheritable_descriptors();
        Client client;
        QVERIFY(!client.get(page("/kept-alive")).empty());
        // A connection is still open after the request, so the check below covers a live socket.
        QVERIFY(connected_to(sim_.port()));
        QCOMPARE(inheritable_descriptors(), before);
    }

    // A cookie set without a Path attribute holds for the whole host, not only for the folder of
    // the page that set it (/__sim/ here), in the jar and for the browser alike.
    void a_cookie_without_a_path_holds_for_the_whole_host() {
        Client client;
        // respond_url pages lie under /__sim/, so "scoped" reaches only those pages.
        client.get(sim_.respond_url(200, {"Set-Cookie: bare=1", "Set-Cookie: scoped=2; Path=/__sim/"}, "ok"));
        const std::vector<Cookie> jar = client.network.cookies();
        // The bare cookie is stored once, not once for the page's folder and once for "/".
        QCOMPARE(std::count_if(jar.begin(), jar.end(), [](const Cookie& c) { return c.name == "bare"; }), 1);
        QCOMPARE(bytes(find_cookie(jar, "bare")->path), QByteArray("/"));
        QCOMPARE(bytes(find_cookie(jar, "scoped")->path), QByteArray("/__sim/"));
        QCOMPARE(client.heard(), (std::vector<std::string>{"bare=1 /", "scoped=2 /__sim/"}));

        sim_.clear_requests();
        // A page outside /__sim/: only the bare cookie goes out.
        client.get(page("/magent/top.aspx"));
        client.get(sim_.respond_url(200, {}, "again"));
        const auto requests = sim_.requests();
        QCOMPARE(requests.size(), 2u);
        QCOMPARE(bytes(requests[0].header("Cookie")), QByteArray("bare=1"));
        const QByteArray both = bytes(requests[1].header("Cookie"));
        // Within /__sim/ both go out, and bare exactly once.
        QVERIFY2(both.count("bare=1") == 1 && both.contains("scoped=2"), both.constData());
    }
};

// Called from the suite runner; argc and argv go to QTest for its options.
int run_exchange_tests(int argc, char** argv) {
    ExchangeTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "exchange_tests.moc"
