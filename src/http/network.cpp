#include "http/network.h"

#include "http/http_transaction.h"

#include <QBasicTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <QTimerEvent>

#include <curl/curl.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <unordered_map>
#include <vector>

namespace http {

struct Network::Impl {
    // The jar first: making it sets curl up for the whole program, before the multi handle.
    CookieStore jar;
    CURLM* multi = nullptr;
    CookieListener listener;
    struct Running {
        std::shared_ptr<Exchange> exchange;
        std::unique_ptr<HttpTransaction> transaction;
    };
    std::unordered_map<const Exchange*, Running> running;
    // Transfers on easy handles of their callers, by handle, with what to call at their end.
    std::unordered_map<CURL*, std::function<void(int)>> own;
    // What curl wants to hear of each of its sockets.
    struct Watch {
        std::unique_ptr<QSocketNotifier> read, write;
        // What curl last asked to hear of (CURL_POLL_*).
        int wanted = CURL_POLL_NONE;
    };
    std::unordered_map<curl_socket_t, Watch> watches;
    // curl's own timer: connect and other limits, and "act now" after a handle was added. A
    // basic one, on the network: curl sets it a few times for every request.
    Network& owner;
    QBasicTimer curl_timer;
    // The browser bridge's changes are saved once the event loop comes round: a page sets many
    // cookies at once.
    QTimer save_soon;

    Impl(Network& network, std::filesystem::path jar_file)
        : jar(std::move(jar_file)), multi(multi_closed_on_exec()), owner(network) {
        save_soon.setSingleShot(true);
        QObject::connect(&save_soon, &QTimer::timeout, [this] { jar.save_if_changed(); });
        if (multi) {
            curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Impl::on_socket);
            curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
            curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Impl::on_timer);
            curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
        }
        jar.load();
    }

    ~Impl() {
        // At the end nobody waits for a transfer any more, and nobody is told.
        for (auto& [key, entry] : running) {
            curl_multi_remove_handle(multi, entry.transaction->handle());
            entry.transaction.reset();
            entry.exchange->record = RequestRecord{};
            entry.exchange->done = true;
        }
        running.clear();
        for (const auto& [handle, ended] : own)
            curl_multi_remove_handle(multi, handle);
        own.clear();
        jar.save_if_changed();
        if (multi) {
            // The connections it still keeps are closed without a word to the notifiers.
            curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, nullptr);
            curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, nullptr);
            curl_multi_cleanup(multi);
        }
        watches.clear();
    }

    // No child of the program (the browser, an alert's command) may inherit a connection of
    // the program's, whichever thread starts it. The multi handle opens a socket pair of its
    // own to be woken with, without close-on-exec and out of reach of any callback: whatever it
    // opened is made close-on-exec once it is made.
    static CURLM* multi_closed_on_exec() {
        const std::vector<int> before = open_descriptors();
        CURLM* made = curl_multi_init();
        for (const int fd : open_descriptors())
            if (!std::ranges::binary_search(before, fd))
                ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
        return made;
    }

    // Sorted; without the one that reads them, whose number the next descriptor opened takes.
    static std::vector<int> open_descriptors() {
        std::vector<int> found;
        DIR* folder = ::opendir("/proc/self/fd");
        if (!folder)
            return found;
        while (const dirent* entry = ::readdir(folder))
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != ::dirfd(folder))
                found.push_back(std::atoi(entry->d_name));
        ::closedir(folder);
        std::ranges::sort(found);
        return found;
    }

    // Each connection's socket is made close-on-exec as it is made, not a moment later.
    static curl_socket_t on_open(void*, curlsocktype, curl_sockaddr* address) {
        return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    }

    // Every handle on the multi: its sockets are opened and closed here.
    void take_sockets(CURL* handle) {
        curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &Impl::on_open);
        curl_easy_setopt(handle, CURLOPT_CLOSESOCKETFUNCTION, &Impl::on_close);
        curl_easy_setopt(handle, CURLOPT_CLOSESOCKETDATA, this);
    }

    static int on_socket(CURL*, curl_socket_t socket, int what, void* impl, void*) {
        static_cast<Impl*>(impl)->watch(socket, what);
        return 0;
    }

    // A closed socket must not stay watched (the event loop would find its number invalid at
    // every pass), and curl may close a connection it put aside, without a word before.
    static int on_close(void* impl, curl_socket_t socket) {
        const auto found = static_cast<Impl*>(impl)->watches.find(socket);
        if (found != static_cast<Impl*>(impl)->watches.end()) {
            found->second.wanted = CURL_POLL_REMOVE;
            for (const auto& notifier : {found->second.read.get(), found->second.write.get()})
                if (notifier && notifier->isEnabled())
                    notifier->setEnabled(false);
        }
        return ::close(socket);
    }

    static int on_timer(CURLM*, long timeout_ms, void* impl) {
        Impl& self = *static_cast<Impl*>(impl);
        if (timeout_ms < 0)
            self.curl_timer.stop();
        else
            self.curl_timer.start(static_cast<int>(std::min<long>(timeout_ms, std::numeric_limits<int>::max())), &self.owner);
        return 0;
    }

    // A kept-alive connection is put aside between two requests (curl stops watching it) and
    // taken up again for the next. Switching a notifier on or off wakes the event loop once
    // more, so a connection put aside keeps its read notifier on: should the server close it
    // meanwhile, the one call that nobody wanted switches it off. Notifiers are kept with the
    // socket's number; a socket that gets the number of a closed one takes them over.
    void watch(curl_socket_t socket, int what) {
        Watch& watch = watches[socket];
        watch.wanted = what;
        if (what == CURL_POLL_REMOVE) {
            if (watch.write)
                watch.write->setEnabled(false);
            return;
        }
        listen(watch, watch.read, socket, QSocketNotifier::Read, what == CURL_POLL_IN || what == CURL_POLL_INOUT);
        listen(watch, watch.write, socket, QSocketNotifier::Write, what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
    }

    void listen(Watch& watch, std::unique_ptr<QSocketNotifier>& notifier, curl_socket_t socket,
                QSocketNotifier::Type type, bool on) {
        if (!on) {
            if (notifier && notifier->isEnabled())
                notifier->setEnabled(false);
            return;
        }
        if (!notifier) {
            notifier = std::make_unique<QSocketNotifier>(socket, type);
            const int event = type == QSocketNotifier::Read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
            QObject::connect(notifier.get(), &QSocketNotifier::activated, [this, &watch, socket, event] {
                if (watch.wanted == CURL_POLL_REMOVE)
                    watch.read->setEnabled(false);
                else
                    act(socket, event);
            });
        }
        if (!notifier->isEnabled())
            notifier->setEnabled(true);
    }

    // Lets curl do what a socket or its timer asks, then tells of every transfer that ended,
    // once curl is done with them all: one told may start the next request, or give another up.
    void act(curl_socket_t socket, int event) {
        for (std::function<void()>& tell_end : run_curl(socket, event))
            tell_end();
    }

    // What to call, one for each transfer that ended.
    using Endings = std::vector<std::function<void()>>;

    Endings run_curl(curl_socket_t socket, int event) {
        int still_running = 0;
        curl_multi_socket_action(multi, socket, event, &still_running);
        Endings ended = complete_ended_transfers();
        jar.save_if_changed();
        return ended;
    }

    // A request goes out at once rather than at the event loop's next pass: the caller (the
    // run, answering the listing before) writes down what came back while this one is on its
    // way. What ends already here is told from the event loop, as always.
    void send_now() {
        for (std::function<void()>& tell_end : run_curl(CURL_SOCKET_TIMEOUT, 0))
            QTimer::singleShot(0, &owner, std::move(tell_end));
    }

    static void tell(Exchange& exchange) {
        if (exchange.ended)
            std::exchange(exchange.ended, nullptr)();
    }

    void begin(const std::shared_ptr<Exchange>& exchange) {
        Running entry{exchange, nullptr};
        try {
            entry.transaction = std::make_unique<HttpTransaction>(std::move(exchange->record), jar);
        } catch (...) {
            exchange->record = RequestRecord{};
            end_at_once(exchange);
            return;
        }
        CURL* handle = entry.transaction->handle();
        if (handle) {
            curl_easy_setopt(handle, CURLOPT_PRIVATE, exchange.get());
            take_sockets(handle);
        }
        // Added before it is known to the map: curl does nothing with it until told to go on.
        if (!handle || !multi || curl_multi_add_handle(multi, handle) != CURLM_OK) {
            // Nothing to send, or it cannot be sent: the record says so at once.
            complete(entry);
            end_at_once(exchange);
            return;
        }
        try {
            running.emplace(exchange.get(), std::move(entry));
        } catch (...) {
            curl_multi_remove_handle(multi, handle);
            exchange->record = RequestRecord{};
            end_at_once(exchange);
            return;
        }
        send_now();
    }

    // A request that ends before it began is told at the event loop's next pass, as any other.
    void end_at_once(const std::shared_ptr<Exchange>& exchange) {
        exchange->done = true;
        QTimer::singleShot(0, &owner, [exchange] { tell(*exchange); });
    }

    Endings complete_ended_transfers() {
        Endings ended;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            CURL* handle = message->easy_handle;
            if (const auto mine = own.find(handle); mine != own.end()) {
                curl_multi_remove_handle(multi, handle);
                ended.push_back([tell_end = std::move(mine->second), code = static_cast<int>(message->data.result)] {
                    tell_end(code);
                });
                own.erase(mine);
                continue;
            }
            const Exchange* key = nullptr;
            curl_easy_getinfo(handle, CURLINFO_PRIVATE, &key);
            curl_multi_remove_handle(multi, handle);
            const auto it = running.find(key);
            if (it == running.end())
                continue;
            Running entry = std::move(it->second);
            running.erase(it);
            complete(entry);
            ended.push_back([exchange = std::move(entry.exchange)] { tell(*exchange); });
        }
        return ended;
    }

    // The transfer is off the multi handle (or never was on it): the record gets the results.
    void complete(Running& entry) {
        std::vector<Cookie> heard;
        try {
            entry.exchange->record = entry.transaction->finish(jar, heard);
        } catch (...) {
            entry.exchange->record = RequestRecord{};
        }
        entry.transaction.reset();
        // The browser hears of the cookies before the caller of the request goes on.
        try {
            if (!heard.empty() && listener)
                listener(heard);
        } catch (...) {
            // The browser misses these cookies; the jar holds them all the same.
        }
        entry.exchange->done = true;
    }

    void begin_own(CURL* handle, std::function<void(int)> ended) {
        // A handle already running cannot run twice.
        if (!handle || !multi || own.contains(handle)) {
            QTimer::singleShot(0, &owner, [ended = std::move(ended)] { ended(CURLE_FAILED_INIT); });
            return;
        }
        take_sockets(handle);
        if (curl_multi_add_handle(multi, handle) != CURLM_OK) {
            QTimer::singleShot(0, &owner, [ended = std::move(ended)] { ended(CURLE_FAILED_INIT); });
            return;
        }
        own.emplace(handle, std::move(ended));
        send_now();
    }

    void abandon_own(CURL* handle) {
        if (own.erase(handle) != 0)
            curl_multi_remove_handle(multi, handle);
    }

    void abandon(const Exchange* key) {
        const auto it = running.find(key);
        if (it == running.end())
            return;
        curl_multi_remove_handle(multi, it->second.transaction->handle());
        running.erase(it);
    }
};

Network::Network(std::filesystem::path jar_file) : impl_(std::make_unique<Impl>(*this, std::move(jar_file))) {}

void Network::timerEvent(QTimerEvent* event) {
    if (event->timerId() != impl_->curl_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    impl_->curl_timer.stop();
    impl_->act(CURL_SOCKET_TIMEOUT, 0);
}

Network::~Network() = default;

std::shared_ptr<Exchange> Network::start(RequestRecord record, std::function<void()> ended) {
    auto exchange = std::make_shared<Exchange>();
    exchange->record = std::move(record);
    exchange->ended = std::move(ended);
    impl_->begin(exchange);
    return exchange;
}

void Network::abandon(const std::shared_ptr<Exchange>& exchange) { impl_->abandon(exchange.get()); }

void Network::start_own(void* easy_handle, std::function<void(int curl_code)> ended) {
    impl_->begin_own(static_cast<CURL*>(easy_handle), std::move(ended));
}

void Network::abandon_own(void* easy_handle) { impl_->abandon_own(static_cast<CURL*>(easy_handle)); }

void Network::set_cookie(const Cookie& cookie) {
    impl_->jar.set_cookie(cookie);
    impl_->save_soon.start(0);
}

void Network::remove_cookie_if_held(const Cookie& cookie) {
    impl_->jar.remove_cookie_if_held(cookie);
    impl_->save_soon.start(0);
}

void Network::set_cookie_listener(CookieListener listener) { impl_->listener = std::move(listener); }

std::vector<Cookie> Network::cookies() const { return impl_->jar.cookies(); }

} // namespace http
