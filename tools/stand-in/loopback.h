#pragma once
// Test support: blocking exchanges with a stand-in on 127.0.0.1 over a plain socket of their own,
// so they work on any thread, need no event loop and never go through the program's network that
// the tests examine.

#include <chrono>
#include <string>
#include <string_view>

namespace standin {

// Sends `request` over a new connection to 127.0.0.1:`port` and returns every byte received
// until the peer closes it (send "Connection: close"), an error, or `limit` passes.
std::string exchange(int port, std::string_view request,
                     std::chrono::milliseconds limit = std::chrono::seconds(10));

// GET /<prefix>/<path_and_query>: true, and the body in `body`, when the answer was 200.
bool control_call(int port, std::string_view prefix, std::string_view path_and_query,
                  std::string* body = nullptr);

} // namespace standin
