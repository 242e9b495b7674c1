#pragma once
// The browser profile and a cookie jar in one process, kept in step both ways as the program and
// its browser process keep theirs over their socket: the jar's cookies go into the browser's
// store when the bridge is made, and then each side's changes reach the other as they happen.
// What the window's own tests and benchmarks run it with.

#include <QObject>

namespace http { class Network; }

namespace sitelogin::browser {

class BrowserProfile;

class JarBridge final : public QObject {
public:
    // Both outlive the bridge.
    JarBridge(BrowserProfile& profile, http::Network& network);
    ~JarBridge() override;
    JarBridge(const JarBridge&) = delete;
    JarBridge& operator=(const JarBridge&) = delete;

private:
    http::Network& network_;
};

} // namespace sitelogin::browser
