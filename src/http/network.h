#pragma once
// Where the program talks HTTP: one curl multi handle that runs every transfer, driven by the
// event loop of the thread that made it (the UI thread) through curl's socket interface, with a
// socket notifier for each connection and one timer. The cookie jar (the curl share every
// transfer is attached to, and its file) lives here too. Nothing waits: a request is handed over
// and its end is told as an event; the event loop sleeps in the one poll of the thread until a
// socket, the timer or anything else of the program needs it. One thread, so no curl object is
// ever touched by two, and no thread has to wake another for each request.

#include "http/cookie_store.h"
#include "http/request_record.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace http {

// One request handed over. `record` holds the results once `done`; then `ended` runs, from the
// event loop (never inside start()), unless it was emptied: whoever gave the request up empties
// it. Nothing touches the record after that.
struct Exchange {
    RequestRecord record;
    bool done = false;
    std::function<void()> ended;
};

class Network final : public QObject {
public:
    // Reads the jar from `jar_file` (empty: the jar lives in memory).
    explicit Network(std::filesystem::path jar_file = {});
    // Drops the transfers still under way (nobody waits for them any more) and saves the jar.
    ~Network() override;
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    // Hands a request over; `ended` runs once its record holds the results.
    std::shared_ptr<Exchange> start(RequestRecord record, std::function<void()> ended);
    // Gives the request up: its transfer is taken off at once and its result dropped. Nothing
    // happens when it has already ended.
    void abandon(const std::shared_ptr<Exchange>& exchange);

    // Runs a transfer its caller set up on an easy handle of its own (an alert to a group robot,
    // a mail) among the others. It carries no cookie unless the caller attached the jar's share,
    // and its time limit is the caller's to set. The network sets the handle's open- and
    // close-socket callbacks (its sockets are close-on-exec). `ended` runs from the event loop with curl's result code (a CURLcode), never
    // inside start_own(); the caller keeps the handle alive until then or until it abandons it.
    void start_own(void* easy_handle, std::function<void(int curl_code)> ended);
    // Takes the transfer off at once; its `ended` never runs. Nothing happens when it ended.
    void abandon_own(void* easy_handle);

    // The browser bridge's side of the jar. A change is saved to the jar file once the event
    // loop next comes round, so a burst of them costs one write.
    void set_cookie(const Cookie& cookie);
    void remove_cookie_if_held(const Cookie& cookie);
    // Called with the cookies each response set (what the browser should learn), before the
    // request's `ended` runs; an empty function stops it.
    using CookieListener = std::function<void(const std::vector<Cookie>&)>;
    void set_cookie_listener(CookieListener listener);

    // The jar's live cookies.
    std::vector<Cookie> cookies() const;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace http
