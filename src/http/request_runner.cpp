#include "http/request_runner.h"

#include "common/encoding.h"
#include "common/wait.h"
#include "http/byte_text.h"
#include "http/url_parts.h"

#include <chrono>

namespace http {

const std::string& timeout_message() {
    static const std::string message = common::to_gbk(
        "超时返回，指定网站不能访问，或者你的网络出现问题，你可以把参数中的＂超时返回＂的值设置长一些。");
    return message;
}

std::string RequestRunner::http_request(std::string& url, const RequestOptions& options) {
    if (is_blank(url))
        return {};
    url = with_scheme(url);
    try {
        // Shared with the callback, which outlives this call only when the wait below is left
        // early (an exception); the request is given up then.
        struct Answer {
            std::shared_ptr<common::Completion> done = std::make_shared<common::Completion>();
            Response response;
        };
        auto answer = std::make_shared<Answer>();
        const std::unique_ptr<PendingRequest> request = send(url, options, [answer](Response response) {
            answer->response = std::move(response);
            answer->done->signal();
        });
        // The request keeps its own limit; this waits for its end, whatever it is.
        common::wait_for(answer->done, std::chrono::milliseconds::max());
        if (answer->response.answered) {
            if (options.returned_headers)
                *options.returned_headers = answer->response.headers;
            if (options.returned_cookies)
                *options.returned_cookies = answer->response.cookies;
        }
        return std::move(answer->response.body);
    } catch (...) {
        return {};
    }
}

} // namespace http
