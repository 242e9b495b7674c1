#pragma once
// The request runner on libcurl: each request is handed to the network, and its end comes back
// as an event, while the event loop runs on meanwhile.

#include "http/network.h"
#include "http/request_runner.h"

namespace http {

class CurlRequestRunner final : public RequestRunner {
public:
    // `network` must outlive the runner and every request it started.
    explicit CurlRequestRunner(Network& network) : network_(network) {}
    CurlRequestRunner(const CurlRequestRunner&) = delete;
    CurlRequestRunner& operator=(const CurlRequestRunner&) = delete;

    std::unique_ptr<PendingRequest> send(const std::string& url, const RequestOptions& options, Done done) override;

private:
    Network& network_;
};

} // namespace http
