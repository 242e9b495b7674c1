// What the program and its browser process read from each other: any bytes, taken as one
// message's body and as a stream of frames. Whatever is taken is exactly one message of one
// direction, and sent again it is the same bytes: nothing is read past, guessed or dropped.

#include "fuzz_target.h"

#include "sitelogin/protocol/messages.h"

namespace {

std::string frame_of(std::string_view body) {
    std::string frame(4, '\0');
    for (std::size_t i = 0; i < 4; ++i)
        frame[i] = static_cast<char>((body.size() >> (8 * i)) & 0xff);
    return frame.append(body);
}

void check_body(std::string_view body) {
    const auto to_browser = sitelogin::protocol::decode_to_browser(body);
    const auto to_program = sitelogin::protocol::decode_to_program(body);
    FUZZ_CHECK(!(to_browser && to_program));
    if (to_browser)
        FUZZ_CHECK(sitelogin::protocol::encode(*to_browser) == frame_of(body));
    if (to_program)
        FUZZ_CHECK(sitelogin::protocol::encode(*to_program) == frame_of(body));
}

} // namespace

QICHENG_FUZZ_TARGET(browser_messages) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check_body(bytes);

    sitelogin::protocol::FrameReader reader;
    // In two pieces, as a socket may hand them over.
    reader.feed(bytes.substr(0, bytes.size() / 2));
    std::size_t taken = 0;
    while (const auto body = reader.next()) {
        taken += 4 + body->size();
        check_body(*body);
    }
    reader.feed(bytes.substr(bytes.size() / 2));
    while (const auto body = reader.next()) {
        taken += 4 + body->size();
        check_body(*body);
    }
    FUZZ_CHECK(taken <= bytes.size());
    if (reader.oversized())
        FUZZ_CHECK(!reader.next());
    return 0;
}
