#pragma once
// The request runner on libcurl: each request is handed to the network thread, and its answer
// comes back as an event to the calling thread, whose event loop runs on meanwhile.

#include "http/network_thread.h"
#include "http/request_runner.h"

namespace http {

class CurlRequestRunner final : public RequestRunner {
public:
    // `network` must outlive the runner and every request it started.
    explicit CurlRequestRunner(NetworkThread& network) : network_(network) {}
    CurlRequestRunner(const CurlRequestRunner&) = delete;
    CurlRequestRunner& operator=(const CurlRequestRunner&) = delete;

    std::unique_ptr<PendingRequest> send(const std::string& url, const RequestOptions& options, Done done) override;

private:
    NetworkThread& network_;
};

} // namespace http
