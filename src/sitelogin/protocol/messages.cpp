/*
 * Turns each message variant into a length-prefixed frame and back, and cuts an incoming byte
 * stream into frame bodies. Encoding builds the body with Writer, type byte first and then the
 * fields in a fixed order, and puts its length in front. Decoding reads the type byte, then the
 * same fields in the same order with Reader, where the first short or out-of-range field fails
 * every read after it. A message comes back only when Reader used up the body exactly. FrameReader
 * buffers the bytes it is fed and hands out one body at a time, until a length goes over the
 * limit.
 */
#include "sitelogin/protocol/messages.h"

#include <type_traits>

namespace sitelogin::protocol {
namespace {

// Type bytes; the two directions share none.
enum Type : std::uint8_t {
    kOpen = 0x01,
    kAnswer = 0x02,
    kJarCookies = 0x03,
    kRaise = 0x04,
    kAsk = 0x81,
    kSaveAccount = 0x82,
    kCookieAdded = 0x83,
    kCookieRemoved = 0x84,
    kClosed = 0x85,
};

class Writer final {
public:
    explicit Writer(Type type) { bytes_.push_back(static_cast<char>(type)); }

    // Writes the low `size` bytes of `value`, least significant first; higher bytes are dropped,
    // so the size must hold the value.
    void number(std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes_.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
    void flag(bool value) { number(value ? 1 : 0, 1); }
    // The 4-byte length prefix is the one Reader::text reads back.
    void text(std::string_view value) {
        number(value.size(), 4);
        bytes_.append(value);
    }
    void account(const Account& value) {
        text(value.user);
        text(value.password);
    }
    // Reader::cookie reads these fields in this same order; changing either one alone makes every
    // cookie message fail to decode. expires travels as its 8-byte pattern and is cast back on
    // reading.
    void cookie(const http::Cookie& c) {
        text(c.domain);
        flag(c.host_only);
        text(c.path);
        flag(c.secure);
        flag(c.http_only);
        number(static_cast<std::uint64_t>(c.expires), 8);
        text(c.name);
        text(c.value);
    }
    void cookies(const std::vector<http::Cookie>& values) {
        number(values.size(), 4);
        for (const http::Cookie& c : values)
            cookie(c);
    }

    // The frame: the body's length, then the body.
    std::string frame() const {
        // The length counts the type byte and the fields but not its own 4 bytes: Raise, only a
        // type byte, becomes a 5-byte frame announcing 1.
        std::string out;
        const std::uint64_t size = bytes_.size();
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((size >> (8 * i)) & 0xff));
        return out + bytes_;
    }

private:
    std::string bytes_;
};

// Reads the fields of a body in order; the first field that is not whole makes every later
// read fail, and the message with it.
class Reader final {
public:
    explicit Reader(std::string_view body) : rest_(body) {}

    // Rebuilds the value least significant byte first, as Writer::number wrote it; with too few
    // bytes left nothing is consumed.
    bool number(std::uint64_t& value, int size) {
        if (!ok_ || rest_.size() < static_cast<std::size_t>(size))
            return ok_ = false;
        value = 0;
        for (int i = 0; i < size; ++i)
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>(rest_[static_cast<std::size_t>(i)])) << (8 * i);
        rest_.remove_prefix(static_cast<std::size_t>(size));
        return true;
    }
    bool flag(bool& value) {
        std::uint64_t byte = 0;
        // A byte other than 0 or 1 is refused rather than read as true.
        if (!number(byte, 1) || byte > 1)
            return ok_ = false;
        value = byte == 1;
        return true;
    }
    bool text(std::string& value) {
        std::uint64_t size = 0;
        // The length is checked against what remains before anything is copied, so a prefix
        // announcing 0xffffffff with 4 bytes left fails instead of allocating.
        if (!number(size, 4) || size > rest_.size())
            return ok_ = false;
        value.assign(rest_.substr(0, size));
        rest_.remove_prefix(size);
        return true;
    }
    bool account(Account& value) { return text(value.user) && text(value.password); }
    bool cookie(http::Cookie& c) {
        std::uint64_t expires = 0;
        const bool whole = text(c.domain) && flag(c.host_only) && text(c.path) && flag(c.secure) && flag(c.http_only) &&
                           number(expires, 8) && text(c.name) && text(c.value);
        // expires is stored even after a failed field; the message is still refused, because ok_
        // is false by then.
        c.expires = static_cast<long long>(expires);
        return whole;
    }
    bool cookies(std::vector<http::Cookie>& values) {
        std::uint64_t count = 0;
        if (!number(count, 4))
            return false;
        // A cookie takes at least this many bytes: a count cannot make the list outgrow its body.
        constexpr std::size_t kSmallestCookie = 4 + 1 + 4 + 1 + 1 + 8 + 4 + 4;
        // With 27 bytes per cookie, a count of one million followed by 30 bytes allows at most 30
        // / 27 = 1, so it is refused before resize could allocate.
        if (count > rest_.size() / kSmallestCookie)
            return ok_ = false;
        values.resize(count);
        for (http::Cookie& c : values)
            if (!cookie(c))
                return false;
        return true;
    }
    // Whether every field was whole and nothing is left over.
    bool done() const { return ok_ && rest_.empty(); }

private:
    std::string_view rest_;
    bool ok_ = true;
};

// Returns the message only when no read failed and no byte is left; a partly read message is
// dropped along with its fields.
template <typename Message>
std::optional<Message> whole(Reader& reader, Message message) {
    if (!reader.done())
        return std::nullopt;
    return message;
}

// The browser's store took or dropped a cookie: the same one field either way.
template <typename Message>
std::optional<ToProgram> cookie_message(Reader& reader) {
    Message message;
    // The result needs no check: a failure leaves the Reader failed, and whole() refuses it.
    reader.cookie(message.cookie);
    return whole<ToProgram>(reader, message);
}

} // namespace

std::string encode(const ToBrowser& message) {
    return std::visit(
        [](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, Open>) {
                // Field order must match the kOpen case of decode_to_browser exactly.
                Writer w(kOpen);
                w.text(m.portal_host);
                w.text(m.backoffice_host);
                w.account(m.saved);
                w.text(m.profile_folder);
                w.number(m.opener_window, 8);
                w.cookies(m.cookies);
                return w.frame();
            } else if constexpr (std::is_same_v<M, Answer>) {
                Writer w(kAnswer);
                w.number(m.serial, 4);
                w.text(m.page);
                w.flag(m.yes);
                return w.frame();
            } else if constexpr (std::is_same_v<M, JarCookies>) {
                Writer w(kJarCookies);
                w.cookies(m.cookies);
                return w.frame();
            } else {
                static_assert(std::is_same_v<M, Raise>);
                return Writer(kRaise).frame();
            }
        },
        message);
}

std::string encode(const ToProgram& message) {
    return std::visit(
        [](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, Ask>) {
                Writer w(kAsk);
                w.number(m.serial, 4);
                // Goes out as its one-byte value; decode_to_program accepts only 1 through 3.
                w.number(static_cast<std::uint8_t>(m.question), 1);
                return w.frame();
            } else if constexpr (std::is_same_v<M, SaveAccount>) {
                Writer w(kSaveAccount);
                w.account(m.account);
                return w.frame();
            } else if constexpr (std::is_same_v<M, CookieAdded> || std::is_same_v<M, CookieRemoved>) {
                Writer w(std::is_same_v<M, CookieAdded> ? kCookieAdded : kCookieRemoved);
                w.cookie(m.cookie);
                return w.frame();
            } else {
                static_assert(std::is_same_v<M, Closed>);
                Writer w(kClosed);
                w.text(m.picked);
                return w.frame();
            }
        },
        message);
}

std::optional<ToBrowser> decode_to_browser(std::string_view body) {
    if (body.empty())
        return std::nullopt;
    // The first byte picks the type, and the Reader sees only what follows it; an empty body was
    // already refused above.
    Reader r(body.substr(1));
    switch (static_cast<std::uint8_t>(body.front())) {
    case kOpen: {
        Open m;
        // The && chain stops at the first failed field. Its value is not used, because whole()
        // checks the Reader's state.
        r.text(m.portal_host) && r.text(m.backoffice_host) && r.account(m.saved) && r.text(m.profile_folder) &&
            r.number(m.opener_window, 8) && r.cookies(m.cookies);
        return whole<ToBrowser>(r, m);
    }
    case kAnswer: {
        Answer m;
        std::uint64_t serial = 0;
        r.number(serial, 4) && r.text(m.page) && r.flag(m.yes);
        // Only four bytes were read, so the cast to 32 bits loses nothing.
        m.serial = static_cast<std::uint32_t>(serial);
        return whole<ToBrowser>(r, m);
    }
    case kJarCookies: {
        JarCookies m;
        r.cookies(m.cookies);
        return whole<ToBrowser>(r, m);
    }
    case kRaise:
        // Raise has no fields, so only a body made of exactly the type byte is accepted.
        return whole<ToBrowser>(r, Raise{});
    default:
        return std::nullopt;
    }
}

std::optional<ToProgram> decode_to_program(std::string_view body) {
    if (body.empty())
        return std::nullopt;
    Reader r(body.substr(1));
    switch (static_cast<std::uint8_t>(body.front())) {
    case kAsk: {
        std::uint64_t serial = 0, question = 0;
        r.number(serial, 4) && r.number(question, 1);
        // A failed read leaves question at 0, so this also refuses that case; a byte of 0, or of 4
        // or more, is refused before whole() is asked.
        if (question < static_cast<std::uint8_t>(Question::FirstPage) || question > static_cast<std::uint8_t>(Question::SignedIn))
            return std::nullopt;
        return whole<ToProgram>(r, Ask{static_cast<std::uint32_t>(serial), static_cast<Question>(question)});
    }
    case kSaveAccount: {
        SaveAccount m;
        r.account(m.account);
        return whole<ToProgram>(r, m);
    }
    case kCookieAdded:
        return cookie_message<CookieAdded>(r);
    case kCookieRemoved:
        return cookie_message<CookieRemoved>(r);
    case kClosed: {
        Closed m;
        r.text(m.picked);
        return whole<ToProgram>(r, m);
    }
    default:
        return std::nullopt;
    }
}

std::optional<std::string> FrameReader::next() {
    if (oversized_)
        return std::nullopt;
    // Bodies already handed out are skipped by offset instead of being erased one at a time.
    const std::string_view rest = std::string_view(buffer_).substr(taken_);
    if (rest.size() < 4)
        return std::nullopt;
    std::size_t size = 0;
    for (std::size_t i = 0; i < 4; ++i)
        size |= static_cast<std::size_t>(static_cast<unsigned char>(rest[i])) << (8 * i);
    // oversized_ never goes back to false: the buffer is dropped, and the check above refuses
    // everything after it, since what follows an unreadable length cannot be framed.
    if (size > kMaxFrameBytes) {
        oversized_ = true;
        buffer_.clear();
        taken_ = 0;
        return std::nullopt;
    }
    // A partial body waits for more feed() calls; taken_ stays as it was, so the same length is
    // read again next time.
    if (rest.size() - 4 < size)
        return std::nullopt;
    std::string body(rest.substr(4, size));
    taken_ += 4 + size;
    // What was taken goes once it is most of the buffer, so a stream of frames costs no more
    // copying than its bytes.
    if (taken_ * 2 >= buffer_.size()) {
        buffer_.erase(0, taken_);
        taken_ = 0;
    }
    return body;
}

} // namespace sitelogin::protocol
