#pragma once
// What the program and its browser process say to each other over their private socket. Every
// message is one frame: its length (4 bytes, little-endian), then the body, a type byte and the
// fields in a fixed order. Numbers are little-endian; a text is its length (4 bytes) and its
// bytes. Each side takes only the types meant for it: a message sent back as it came, or one of
// the other direction, is not one.
//
// The program keeps the one cookie jar and makes every request to the site; the browser shows
// the site login window and asks the program for what the window needs of the site.

#include "http/cookie_store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sitelogin::protocol {

// The browser's exit status when the program sent it what is not a message.
inline constexpr int kBadMessageExitStatus = 3;

// No frame of either side comes near this: a jar of a few thousand cookies fills a tenth of it.
inline constexpr std::size_t kMaxFrameBytes = 8 * 1024 * 1024;

// The site account as pz.ini keeps it (user, pass of section "搜房网").
struct Account {
    std::string user, password;
    bool operator==(const Account&) const = default;
};

// ---- program to browser

// The first message, and only once: what the browser starts with.
struct Open {
    std::string portal_host, backoffice_host;
    // The pair the login page is filled with.
    Account saved;
    // The browser profile's folder.
    std::string profile_folder;
    // The X11 window the login window is transient for; 0 for none.
    std::uint64_t opener_window = 0;
    // The jar's cookies, which the browser's store takes before the first page.
    std::vector<http::Cookie> cookies;
    bool operator==(const Open&) const = default;
};

// The answer to the Ask of the same serial: the page to open first, or yes or no.
struct Answer {
    std::uint32_t serial = 0;
    std::string page;
    bool yes = false;
    bool operator==(const Answer&) const = default;
};

// Cookies set by the answers to the program's own requests.
struct JarCookies {
    std::vector<http::Cookie> cookies;
    bool operator==(const JarCookies&) const = default;
};

// Bring the login window to the front.
struct Raise {
    bool operator==(const Raise&) const = default;
};

using ToBrowser = std::variant<Open, Answer, JarCookies, Raise>;

// ---- browser to program

enum class Question : std::uint8_t {
    // At the window's first activation: which page it opens on (the program asks the site
    // whether the browser is signed in).
    FirstPage = 1,
    // "我已登录": the agent ID read from the back office into the program's session; yes when found.
    AgentId = 2,
    // After a pair sent from the login page: whether the back office names an agent.
    SignedIn = 3,
};

struct Ask {
    std::uint32_t serial = 0;
    Question question = Question::FirstPage;
    bool operator==(const Ask&) const = default;
};

// The pair just sent from the site's login page, or an empty one when that attempt failed. The
// program saves it only when its own check of the back office, begun after the pair came, finds
// the agent signed in (login_desk.h).
struct SaveAccount {
    Account account;
    bool operator==(const SaveAccount&) const = default;
};

// The browser's store took or dropped a cookie.
struct CookieAdded {
    http::Cookie cookie;
    bool operator==(const CookieAdded&) const = default;
};
struct CookieRemoved {
    http::Cookie cookie;
    bool operator==(const CookieRemoved&) const = default;
};

// The window closed; the IDs picked in it, each followed by "," (empty after "取消").
struct Closed {
    std::string picked;
    bool operator==(const Closed&) const = default;
};

using ToProgram = std::variant<Ask, SaveAccount, CookieAdded, CookieRemoved, Closed>;

// The whole frame of a message.
std::string encode(const ToBrowser& message);
std::string encode(const ToProgram& message);

// The message in a frame's body; nullopt unless the body is exactly one message of this
// direction: a known type, every field whole, flags 0 or 1, no byte left over.
std::optional<ToBrowser> decode_to_browser(std::string_view body);
std::optional<ToProgram> decode_to_program(std::string_view body);

// Cuts the bytes that arrive into frame bodies.
class FrameReader final {
public:
    void feed(std::string_view bytes) { buffer_.append(bytes); }
    // The next whole body; nullopt until one has arrived, and for good once a frame announced
    // more than kMaxFrameBytes (then oversized()).
    std::optional<std::string> next();
    bool oversized() const { return oversized_; }

private:
    std::string buffer_;
    std::size_t taken_ = 0;
    bool oversized_ = false;
};

} // namespace sitelogin::protocol
