#pragma once
// The single entry through which the program sends its own HTTP(S) requests. A request runs
// among the others on the network's multi handle; its answer comes back through the calling
// thread's event loop.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace http {

// The optional parameters of a request; a default-constructed value omits them all.
struct RequestOptions {
    int method = 0;                   // 1 sends POST, any other value GET
    std::string proxy;                // proxy for plain-HTTP requests, host[:port]
    std::string extra_headers;        // header lines, each ended by "\r\n" (GBK bytes)
    std::string body;                 // sent with POST only
    std::string cookies;              // Cookie header text; when set the store's cookies are not sent
    std::optional<int> time_limit;    // seconds; 60 when omitted
    std::string* returned_headers = nullptr; // http_request only: receives the raw response headers
    int body_conversion = 0;          // 1 UTF-8 -> GBK, 2 Big5 -> simplified GBK, else raw
    std::string* returned_cookies = nullptr; // http_request only: receives "name=value;" per Set-Cookie line
    bool follow_redirects = true;
};

// What a request ended with.
struct Response {
    // The body (converted as the options ask), the time-out message, or empty bytes when nothing
    // was sent or received.
    std::string body;
    // Only when `answered`: the raw response headers and "name=value;" per cookie it set.
    std::string headers;
    std::string cookies;
    // The request ended within its limit (with or without an answer from the server).
    bool answered = false;
};

// The GBK bytes of the text returned when the time limit passes.
const std::string& timeout_message();

// A request under way. Giving it up (destroying it) drops the request: its answer is never
// delivered then, not even one already on its way.
class PendingRequest {
public:
    virtual ~PendingRequest() = default;
};

class RequestRunner {
public:
    virtual ~RequestRunner() = default;
    using Done = std::function<void(Response)>;

    // Starts a request to `url` (scheme already given) and returns at once. `done` runs once,
    // later, from the calling thread's event loop, never inside this call; it may give up the
    // returned request or start the next one. Never throws.
    virtual std::unique_ptr<PendingRequest> send(const std::string& url, const RequestOptions& options, Done done) = 0;

    // The same request, waited for with the event loop running, for the handlers of windows:
    // the body, the time-out message, or empty bytes. `url` is normalised in place ("http://" put
    // in front when it has no scheme); a blank one sends nothing. Never throws.
    std::string http_request(std::string& url, const RequestOptions& options = {});
};

} // namespace http
