/*
 * Sends alert messages over an HTTP POST, over SMTP, or through the Apprise command, and turns
 * each outcome into a SendResult. send first checks the settings and whether Apprise is available,
 * answering failures on the next event-loop turn. Otherwise Impl builds a CurlJob holding the
 * channel's secrets, configures curl for a POST or a mail, and hands the handle to http::Network.
 * When the transfer ends, the job is taken out of jobs, its texts are redacted, the answer is
 * judged by post_result or mail_result, and done receives it. Apprise runs through CommandRunner
 * with the addresses in its environment.
 */
#include "alerts/network_courier.h"

#include "alerts/certificates.h"
#include "alerts/command_runner.h"
#include "common/clock.h"
#include "http/network.h"

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTimer>

#include <curl/curl.h>

#include <cstring>
#include <unordered_map>

namespace alerts {

namespace {

// A robot answers in a few hundred bytes; a page of an error proxy is not read further.
constexpr std::size_t kMaxAnswerBytes = 64 * 1024;

// One attempt over curl: the handle and everything it points into live here until it ended.
struct CurlJob {
    // Chooses how post_result reads the answer; webhook until send_over_curl sets it.
    ChannelKind kind = ChannelKind::webhook;
    // Worked out from the settings at the start; applied only when the transfer ends.
    std::vector<std::string> secrets;
    std::function<void(SendResult)> done;
    CURL* handle = nullptr;
    curl_slist* headers = nullptr;
    curl_slist* recipients = nullptr;
    std::string url;
    // The POST body or the whole mail. For a POST, curl reads it through CURLOPT_POSTFIELDS; for a
    // mail, through give_upload, with `uploaded` as the read position.
    std::string upload;
    std::size_t uploaded = 0;
    // The HTTP body, capped at kMaxAnswerBytes by keep_answer.
    std::string answer;
    // What the mail server said, one reply line after the other.
    std::vector<std::string> replies;

    // curl_easy_init can return null; send_over_curl checks that before using the job.
    CurlJob() : handle(curl_easy_init()) {}
    ~CurlJob() {
        if (handle)
            curl_easy_cleanup(handle);
        // curl_slist_free_all does nothing with a null list, so a job without headers or
        // recipients is fine.
        curl_slist_free_all(headers);
        curl_slist_free_all(recipients);
    }
    CurlJob(const CurlJob&) = delete;
    CurlJob& operator=(const CurlJob&) = delete;
};

// Returns the full chunk size even when it keeps less; a smaller return would make curl abort the
// transfer. With 65000 bytes kept, a 1000-byte chunk adds 536.
size_t keep_answer(char* data, size_t size, size_t count, void* user) {
    auto& job = *static_cast<CurlJob*>(user);
    const size_t bytes = size * count;
    // The inner min keeps the subtraction from wrapping around once the answer is full.
    job.answer.append(data, std::min(bytes, kMaxAnswerBytes - std::min(kMaxAnswerBytes, job.answer.size())));
    return bytes;
}

// For SMTP, curl hands the server's reply lines to the header callback.
size_t keep_reply(char* data, size_t size, size_t count, void* user) {
    auto& job = *static_cast<CurlJob*>(user);
    // A reply line arrives with its CRLF, which is trimmed off.
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    // Keeps at most 64 lines and skips empty ones.
    if (!line.empty() && job.replies.size() < 64)
        job.replies.push_back(std::move(line));
    return size * count;
}

// Copies the next slice into curl's buffer. Returning 0 once everything is sent ends the upload: a
// 1000-byte mail takes one call of 1000, then one of 0.
size_t give_upload(char* buffer, size_t size, size_t count, void* user) {
    auto& job = *static_cast<CurlJob*>(user);
    const size_t bytes = std::min(size * count, job.upload.size() - job.uploaded);
    std::memcpy(buffer, job.upload.data() + job.uploaded, bytes);
    job.uploaded += bytes;
    return bytes;
}

// What a failed transfer means to the agent, and whether trying again may help.
SendResult transfer_failure(CURLcode code) {
    // curl's own description of the error is added in full-width brackets after the message.
    const std::string why = std::string("（") + curl_easy_strerror(code) + "）";
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return {false, true, "找不到服务器" + why};
    case CURLE_COULDNT_CONNECT:
        return {false, true, "无法连接" + why};
    case CURLE_OPERATION_TIMEDOUT:
        return {false, true, "超时，没有回答" + why};
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return {false, true, "连接中断，没有回答" + why};
    // The same address would fail the same way again, so these are not retryable.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return {false, false, "地址无效" + why};
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return {false, false, "服务器证书无法验证" + why};
    case CURLE_LOGIN_DENIED:
        return {false, false, "登录被拒绝" + why};
    // Any other failure is treated as possibly passing.
    default:
        return {false, true, "发送失败" + why};
    }
}

void configure_common(CurlJob& job, int time_limit_ms, const std::filesystem::path& ca_file) {
    curl_easy_setopt(job.handle, CURLOPT_URL, job.url.c_str());
    // Keeps curl from using signals for its time limits.
    curl_easy_setopt(job.handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(job.handle, CURLOPT_TIMEOUT_MS, static_cast<long>(time_limit_ms));
    // The connection phase gets at most 15 seconds: a 60000 ms limit gives 15000, and 5000 stays
    // 5000.
    curl_easy_setopt(job.handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(time_limit_ms, 15000)));
    // As the site's requests: no proxy from the environment.
    curl_easy_setopt(job.handle, CURLOPT_PROXY, "");
    // An empty path leaves curl's built-in authorities in place.
    if (!ca_file.empty())
        curl_easy_setopt(job.handle, CURLOPT_CAINFO, ca_file.c_str());
}

void configure_post(CurlJob& job, const PostRequest& request, int time_limit_ms, const std::filesystem::path& ca_file) {
    job.url = request.url;
    job.upload = request.body;
    configure_common(job, time_limit_ms, ca_file);
    // Only HTTP(S) is allowed and redirects are not followed, so a 3xx answer is judged as it is.
    curl_easy_setopt(job.handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(job.handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(job.handle, CURLOPT_USERAGENT, "qicheng");
    // If the append fails, headers stays null and the POST goes out without a content type.
    if (curl_slist* with = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8"))
        job.headers = with;
    curl_easy_setopt(job.handle, CURLOPT_HTTPHEADER, job.headers);
    curl_easy_setopt(job.handle, CURLOPT_POST, 1L);
    // The explicit size keeps curl from measuring the body with strlen.
    curl_easy_setopt(job.handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(job.upload.size()));
    curl_easy_setopt(job.handle, CURLOPT_POSTFIELDS, job.upload.data());
    curl_easy_setopt(job.handle, CURLOPT_WRITEFUNCTION, &keep_answer);
    curl_easy_setopt(job.handle, CURLOPT_WRITEDATA, &job);
}

// The system's authorities (or the options' in their place) and the certificates the agent
// chose, together: CURLOPT_CAINFO would trust the chosen file instead of the system's. False
// when the chosen file holds no certificate.
bool trust_besides(CurlJob& job, const std::filesystem::path& ca_file, const std::string& chosen) {
    // No certificate in the chosen file gives false, and send_over_curl fails the send for good.
    const std::optional<std::string> own = read_certificates(chosen);
    if (!own)
        return false;
    std::filesystem::path system_bundle = ca_file;
    // Without a bundle from the options, curl is asked for the path it was built with.
    if (system_bundle.empty()) {
        char* built_in = nullptr;
        if (curl_easy_getinfo(job.handle, CURLINFO_CAINFO, &built_in) == CURLE_OK && built_in)
            system_bundle = built_in;
    }
    // Without a bundle the system's folder of authorities (CURLOPT_CAPATH) still counts.
    const std::string trusted = read_certificates(system_bundle).value_or(std::string()) + "\n" + *own;
    // With CURL_BLOB_COPY, curl keeps its own copy, so `trusted` may go out of scope on return.
    curl_blob blob{const_cast<char*>(trusted.data()), trusted.size(), CURL_BLOB_COPY};
    return curl_easy_setopt(job.handle, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK;
}

void configure_mail(CurlJob& job, const ChannelSettings& channel, const Outgoing& message, std::int64_t now_ms,
                    int time_limit_ms, const std::filesystem::path& ca_file) {
    const bool ssl = channel.security == MailSecurity::ssl;
    job.url = std::string(ssl ? "smtps://" : "smtp://") + channel.server + ":" + std::to_string(channel.port);
    job.upload = mail_text(channel, message, now_ms);
    configure_common(job, time_limit_ms, ca_file);
    curl_easy_setopt(job.handle, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // STARTTLS or nothing: the authorisation code never crosses the network in the clear.
    curl_easy_setopt(job.handle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(job.handle, CURLOPT_USERNAME, channel.user.c_str());
    curl_easy_setopt(job.handle, CURLOPT_PASSWORD, channel.secret.c_str());
    curl_easy_setopt(job.handle, CURLOPT_MAIL_FROM, ("<" + channel.user + ">").c_str());
    // A failed append leaves the list as it was, so that recipient is simply left out.
    for (const std::string& address : mail_recipients(channel.recipient))
        if (curl_slist* longer = curl_slist_append(job.recipients, ("<" + address + ">").c_str()))
            job.recipients = longer;
    curl_easy_setopt(job.handle, CURLOPT_MAIL_RCPT, job.recipients);
    // Uploading with a known size makes curl pull the mail through give_upload.
    curl_easy_setopt(job.handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(job.handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(job.upload.size()));
    curl_easy_setopt(job.handle, CURLOPT_READFUNCTION, &give_upload);
    curl_easy_setopt(job.handle, CURLOPT_READDATA, &job);
    // The server's reply lines for SMTP reach keep_reply through the header callback.
    curl_easy_setopt(job.handle, CURLOPT_HEADERFUNCTION, &keep_reply);
    curl_easy_setopt(job.handle, CURLOPT_HEADERDATA, &job);
}

// The server's last reply that begins with `first_digit` ("250 OK: queued as …"); a refusal is
// followed by the goodbye to QUIT.
std::string last_reply(const CurlJob& job, char first_digit) {
    // Searches from the newest line so that the final answer of the given class wins.
    for (auto reply = job.replies.rbegin(); reply != job.replies.rend(); ++reply)
        if (reply->size() >= 3 && reply->front() == first_digit)
            return *reply;
    return {};
}

// Success needs both a clean transfer and a last response code of 250.
SendResult mail_result(const CurlJob& job, CURLcode code) {
    long reply = 0;
    curl_easy_getinfo(job.handle, CURLINFO_RESPONSE_CODE, &reply);
    if (code == CURLE_OK && reply == 250)
        return {true, false, last_reply(job, '2')};
    // A clean transfer whose code is not 250 reads as a broken connection, which can be retried.
    SendResult failed = transfer_failure(code == CURLE_OK ? CURLE_SEND_ERROR : code);
    // The server's own word: 4xx asks to come back later, 5xx refuses.
    if (const std::string refusal = last_reply(job, '5'); !refusal.empty() && reply >= 500) {
        failed.answer = refusal;
        failed.retryable = false;
    } else if (const std::string later = last_reply(job, '4'); !later.empty() && reply >= 400) {
        failed.answer = later;
        failed.retryable = true;
    }
    return failed;
}

// Transport errors are judged by curl's code; otherwise the status and body go to
// read_post_answer.
SendResult post_result(const CurlJob& job, CURLcode code) {
    if (code != CURLE_OK)
        return transfer_failure(code);
    long status = 0;
    curl_easy_getinfo(job.handle, CURLINFO_RESPONSE_CODE, &status);
    return read_post_answer(job.kind, status, job.answer);
}

// The last line the command wrote that says something.
std::string last_line(const QByteArray& output) {
    // The output is trimmed before splitting, so "…\nsent\n\n" gives "sent".
    const QList<QByteArray> lines = output.trimmed().split('\n');
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (!line->trimmed().isEmpty())
            return line->trimmed().toStdString();
    return {};
}

SendResult apprise_result(const CommandEnd& end, int time_limit_ms) {
    const std::string said = last_line(end.output);
    switch (end.how) {
    case CommandEnd::How::not_started:
        return {false, false, "无法运行 apprise 命令"};
    case CommandEnd::How::timed_out:
        // Whole seconds, truncated: 45500 ms gives "45".
        return {false, true, "超过 " + std::to_string(time_limit_ms / 1000) + " 秒没有结束"};
    case CommandEnd::How::exited:
        if (end.exit_code == 0)
            return {true, false, said.empty() ? "apprise 已发送" : said};
        break;
    case CommandEnd::How::crashed:
        break;
    }
    // 1: a service failed; 2 and 3: the addresses or the command line were refused.
    return {false, end.how == CommandEnd::How::crashed || end.exit_code == 1,
            "apprise 退出码 " + std::to_string(end.exit_code) + (said.empty() ? "" : "：" + said)};
}

} // namespace

struct NetworkCourier::Impl {
    NetworkCourier& owner;
    http::Network& network;
    const common::Clock& clock;
    CourierOptions options;
    // Keyed by the job's own address so that the finish callback can find the job and take
    // ownership of it back.
    std::unordered_map<CurlJob*, std::unique_ptr<CurlJob>> jobs;
    CommandRunner commands;

    Impl(NetworkCourier& courier, http::Network& net, const common::Clock& c, CourierOptions o)
        : owner(courier), network(net), clock(c), options(std::move(o)) {}

    // Each handle still in flight goes to network.abandon_own before the map's CurlJobs clean up
    // their handles.
    ~Impl() {
        for (auto& [key, job] : jobs)
            network.abandon_own(job->handle);
    }

    // The zero-delay timer makes done run after send() returns; with owner as the context, it is
    // dropped if the courier is destroyed first.
    void fail_soon(std::function<void(SendResult)> done, SendResult result) {
        QTimer::singleShot(0, &owner, [done = std::move(done), result = std::move(result)] { done(result); });
    }

    void start(std::unique_ptr<CurlJob> job, bool mail) {
        CurlJob* key = job.get();
        jobs.emplace(key, std::move(job));
        // A key no longer in jobs means the job was already handled, so the callback returns.
        network.start_own(key->handle, [this, key, mail](int code) {
            const auto found = jobs.find(key);
            if (found == jobs.end())
                return;
            // The job is moved out and erased before done runs, so done may start another send;
            // the job is freed when this callback returns.
            std::unique_ptr<CurlJob> ended = std::move(found->second);
            jobs.erase(found);
            const CURLcode result = static_cast<CURLcode>(code);
            // Before anything is cut short, or the cut could leave half a key behind.
            ended->answer = redact(std::move(ended->answer), ended->secrets);
            for (std::string& reply : ended->replies)
                reply = redact(std::move(reply), ended->secrets);
            SendResult outcome = mail ? mail_result(*ended, result) : post_result(*ended, result);
            outcome.answer = redact(std::move(outcome.answer), ended->secrets);
            ended->done(std::move(outcome));
        });
    }

    void send_over_curl(ChannelKind kind, const ChannelSettings& channel, const Outgoing& message,
                        std::function<void(SendResult)> done) {
        auto job = std::make_unique<CurlJob>();
        // curl_easy_init failed; this counts as passing trouble, so it may be retried.
        if (!job->handle) {
            fail_soon(std::move(done), {false, true, "发送失败（无法建立请求）"});
            return;
        }
        job->kind = kind;
        job->secrets = secrets_of(kind, channel);
        job->done = std::move(done);
        // One timestamp serves both the mail's Date and Message-ID and the robots' signatures.
        const std::int64_t now = clock.now_ms();
        if (kind == ChannelKind::email) {
            configure_mail(*job, channel, message, now, options.mail_time_limit_ms, options.ca_file);
            // This must come after configure_mail, because it replaces the CAINFO trust on the
            // configured handle. On failure, the job and its handle are destroyed when this
            // function returns.
            if (!channel.certificate_file.empty() && !trust_besides(*job, options.ca_file, channel.certificate_file)) {
                fail_soon(std::move(job->done), {false, false, "证书文件无法读取：" + channel.certificate_file});
                return;
            }
        } else {
            configure_post(*job, post_request(kind, channel, message, now), options.post_time_limit_ms, options.ca_file);
        }
        // The flag decides whether mail_result or post_result judges the end.
        start(std::move(job), kind == ChannelKind::email);
    }

    void send_over_apprise(const ChannelSettings& channel, const Outgoing& message, std::function<void(SendResult)> done) {
        // The child starts from this program's environment, with the addresses and the encoding
        // added.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // In its environment, not on its command line, where every user of the machine could
        // read the addresses and their tokens.
        QString addresses;
        // Addresses are joined by single spaces.
        for (const std::string& address : mail_recipients(channel.address))
            addresses += (addresses.isEmpty() ? QString() : QStringLiteral(" ")) + QString::fromStdString(address);
        environment.insert(QStringLiteral("APPRISE_URLS"), addresses);
        // Python output is then UTF-8, so the last line shown reads correctly.
        environment.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
        const int limit_ms = options.apprise_time_limit_ms;
        // "-vv" makes the command say more; the title goes on the command line and the text on
        // standard input.
        commands.start(QString::fromStdString(options.apprise_command),
                       {QStringLiteral("-vv"), QStringLiteral("-t"), QString::fromStdString(message.title)}, environment,
                       QByteArray::fromStdString(message.text), limit_ms,
                       [secrets = secrets_of(ChannelKind::apprise, channel), limit_ms, done = std::move(done)](const CommandEnd& end) {
                           SendResult result = apprise_result(end, limit_ms);
                           // Redacted before being cut to 300 bytes, so the cut cannot leave part
                           // of a key unhidden.
                           result.answer = shortened(redact(std::move(result.answer), secrets), 300);
                           done(std::move(result));
                       });
    }
};

NetworkCourier::NetworkCourier(http::Network& network, const common::Clock& clock, CourierOptions options)
    : impl_(std::make_unique<Impl>(*this, network, clock, std::move(options))) {}

NetworkCourier::~NetworkCourier() = default;

void NetworkCourier::send(ChannelKind kind, const ChannelSettings& channel, const Outgoing& message,
                          std::function<void(SendResult)> done) {
    // Incomplete settings would fail again the same way, so the result is not retryable.
    if (!channel.complete(kind)) {
        impl_->fail_soon(std::move(done), {false, false, "设置不完整"});
        return;
    }
    if (kind == ChannelKind::apprise) {
        if (!available(kind)) {
            impl_->fail_soon(std::move(done), {false, false, "没有安装 apprise"});
            return;
        }
        impl_->send_over_apprise(channel, message, std::move(done));
        return;
    }
    impl_->send_over_curl(kind, channel, message, std::move(done));
}

// Only Apprise can be missing. A command with '/' is checked as a file; otherwise it is searched
// for on PATH.
bool NetworkCourier::available(ChannelKind kind) const {
    if (kind != ChannelKind::apprise)
        return true;
    const QString command = QString::fromStdString(impl_->options.apprise_command);
    if (command.contains(QLatin1Char('/')))
        return QFileInfo(command).isExecutable();
    return !QStandardPaths::findExecutable(command).isEmpty();
}

// Counts curl transfers still in flight plus commands whose end has not been reported yet.
std::size_t NetworkCourier::sending() const { return impl_->jobs.size() + impl_->commands.running(); }

} // namespace alerts
