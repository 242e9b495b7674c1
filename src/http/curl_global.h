#pragma once
// libcurl's process-wide set-up, which must come before any other curl call and is not to run
// while another thread uses curl: main() calls it first, and every owner of curl handles calls it
// before making one (later calls do nothing).

namespace http {

void initialise_curl();

} // namespace http
