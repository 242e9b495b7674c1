#include "http/curl_request_runner.h"

#include "http/text_conversions.h"

#include <QObject>
#include <QPointer>
#include <QBasicTimer>
#include <QTimer>
#include <QTimerEvent>

#include <chrono>
#include <limits>

namespace http {
namespace {

constexpr long long kDefaultLimitMs = 60'000;

RequestRecord record_for(const std::string& url, const RequestOptions& options) {
    RequestRecord record;
    record[RequestRecord::Url] = url;
    record[RequestRecord::Method] = options.method == 1 ? "POST" : "GET";
    record[RequestRecord::Proxy] = options.proxy;
    record[RequestRecord::ExtraHeaders] = options.extra_headers;
    record[RequestRecord::Body] = options.body;
    record[RequestRecord::Cookies] = options.cookies;
    record[RequestRecord::FollowRedirects] = options.follow_redirects ? kFollow : kDontFollow;
    return record;
}

std::string converted_body(const std::string& body, int conversion) {
    switch (conversion) {
    case 1:
        return utf8_to_gbk(body);
    case 2:
        return big5_to_gbk_simplified(body);
    default:
        return body;
    }
}

using SteadyClock = std::chrono::steady_clock;

// Waits for one exchange: for its end, or for the limit's timer, whichever comes first, and
// delivers the response once.
class Receiver final : public QObject {
public:
    Receiver(Network& network, long long limit_ms, int body_conversion, RequestRunner::Done done)
        : network_(network), body_conversion_(body_conversion), done_(std::move(done)) {
        // Limits are whole seconds of an int: far inside the clock's range.
        deadline_ = SteadyClock::now() + std::chrono::milliseconds(std::max(limit_ms, 0LL));
    }

    ~Receiver() override { give_up(); }

    // Sends the request; without it (nothing could be handed over) nothing is received, as told
    // at the event loop's next pass.
    void send(RequestRecord record) {
        try {
            exchange_ = network_.start(std::move(record), [this] { ended(); });
        } catch (...) {
            QTimer::singleShot(0, this, [this] { deliver({}, Within::OwnEvent); });
            return;
        }
        start_limit();
    }

    // Nothing is delivered after this; a transfer still under way is taken off at once.
    void give_up() {
        done_ = nullptr;
        limit_.stop();
        if (!exchange_)
            return;
        exchange_->ended = nullptr;
        if (!exchange_->done)
            network_.abandon(exchange_);
        exchange_.reset();
    }

    // Given up from inside its own delivery: it goes once that has returned.
    void dispose_after_delivery() { dispose_ = true; }
    bool delivering() const { return delivering_; }

protected:
    void timerEvent(QTimerEvent* event) override {
        if (event->timerId() != limit_.timerId())
            return QObject::timerEvent(event);
        limit_.stop();
        limit_passed();
    }

private:
    // A timer takes at most about 24.8 days; a longer limit is waited out in several.
    void start_limit() {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - SteadyClock::now()).count();
        // A basic timer: one per request, and every refresh is a request.
        limit_.start(static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max())), Qt::PreciseTimer,
                     this);
    }

    void limit_passed() {
        if (SteadyClock::now() < deadline_) {
            start_limit();
            return;
        }
        deliver(Response{timeout_message(), {}, {}, false}, Within::OwnEvent);
    }

    void ended() {
        // An answer that arrives with the limit reached counts as too late.
        if (SteadyClock::now() >= deadline_) {
            limit_passed();
            return;
        }
        Response response;
        try {
            const RequestRecord& record = exchange_->record;
            response.headers = record[RequestRecord::ResponseHeaders];
            response.cookies = record[RequestRecord::ResponseCookies];
            response.body = converted_body(record[RequestRecord::ResponseBody], body_conversion_);
            response.answered = true;
        } catch (...) {
            response = {};
        }
        deliver(std::move(response), Within::NetworksCall);
    }

    // Where a delivery comes from: the network's call, or an event of this object's own (its
    // limit's timer), inside which it must not delete itself.
    enum class Within { NetworksCall, OwnEvent };

    void deliver(Response response, Within within) {
        RequestRunner::Done done = std::move(done_);
        give_up();
        if (!done)
            return;
        // The callback may give this request up, which then waits for it to return.
        delivering_ = true;
        done(std::move(response));
        delivering_ = false;
        if (!dispose_)
            return;
        if (within == Within::OwnEvent)
            deleteLater();
        else
            delete this;
    }

    Network& network_;
    std::shared_ptr<Exchange> exchange_;
    const int body_conversion_;
    RequestRunner::Done done_;
    SteadyClock::time_point deadline_;
    QBasicTimer limit_;
    bool delivering_ = false;
    bool dispose_ = false;
};

class CurlPendingRequest final : public PendingRequest {
public:
    explicit CurlPendingRequest(Receiver* receiver) : receiver_(receiver) {}
    ~CurlPendingRequest() override {
        if (!receiver_)
            return;
        receiver_->give_up();
        if (receiver_->delivering())
            receiver_->dispose_after_delivery();
        else
            delete receiver_;
    }

private:
    QPointer<Receiver> receiver_;
};

} // namespace

std::unique_ptr<PendingRequest> CurlRequestRunner::send(const std::string& url, const RequestOptions& options, Done done) {
    const long long limit_ms = options.time_limit ? *options.time_limit * 1000LL : kDefaultLimitMs;
    auto* receiver = new Receiver(network_, limit_ms, options.body_conversion, std::move(done));
    auto pending = std::make_unique<CurlPendingRequest>(receiver);
    receiver->send(record_for(url, options));
    return pending;
}

} // namespace http
