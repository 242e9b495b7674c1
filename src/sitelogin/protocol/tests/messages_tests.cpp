// The messages between the program and its browser process: each one arrives as it was sent, in
// pieces or many in one read, and whatever is not exactly one message of its direction is
// refused, so that a browser that breaks the protocol ends instead of being believed; the
// channel that carries them stops at the first one refused.

#include "sitelogin/protocol/channel.h"
#include "sitelogin/protocol/messages.h"

#include <QTest>

#include <sys/socket.h>
#include <unistd.h>

using namespace sitelogin::protocol;

namespace {

http::Cookie cookie(std::string name, bool host_only) {
    http::Cookie c;
    c.domain = "manage.example.invalid";
    c.host_only = host_only;
    c.path = "/magent";
    c.secure = !host_only;
    c.http_only = true;
    c.expires = 4102444800LL;
    c.name = std::move(name);
    c.value = std::string("v\0;=\t", 5);
    return c;
}

std::string body_of(const std::string& frame) { return frame.substr(4); }

// Every message there is, with texts that are empty, hold NUL bytes or are not UTF-8.
std::vector<ToBrowser> to_browser() {
    return {
        Open{"agent.example.invalid", "127.0.0.1:8080", {"老王", std::string("p\0w\xff", 4)}, "/home/a b/data/browser",
             0x1234567890abcdefULL, {cookie("agent_session", true), cookie("sid", false)}},
        Open{},
        Answer{7, "http://127.0.0.1:8080/magent/house/houselist.aspx?businesstype=cs", false},
        Answer{0xffffffffu, "", true},
        JarCookies{{cookie("a", true)}},
        JarCookies{},
        Raise{},
    };
}

std::vector<ToProgram> to_program() {
    return {
        Ask{1, Question::FirstPage}, Ask{2, Question::AgentId}, Ask{0xffffffffu, Question::SignedIn},
        SaveAccount{{"张三", "新密码pw9"}}, SaveAccount{},
        CookieAdded{cookie("agent_session", true)}, CookieRemoved{cookie("sid", false)},
        Closed{"10001,10003,"}, Closed{},
    };
}

// Frames cut into pieces of `piece` bytes (0: all at once) and read back.
std::vector<std::string> read_back(const std::string& stream, std::size_t piece) {
    FrameReader reader;
    std::vector<std::string> bodies;
    for (std::size_t at = 0; at < stream.size(); at += piece ? piece : stream.size()) {
        reader.feed(std::string_view(stream).substr(at, piece ? piece : stream.size()));
        while (std::optional<std::string> body = reader.next())
            bodies.push_back(*body);
    }
    return bodies;
}

} // namespace

class MessagesTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void every_message_arrives_as_sent_data() {
        QTest::addColumn<int>("piece");
        QTest::newRow("all in one read") << 0;
        QTest::newRow("byte by byte") << 1;
        QTest::newRow("in pieces of 7") << 7;
    }
    void every_message_arrives_as_sent() {
        QFETCH(int, piece);
        std::string stream;
        for (const ToBrowser& m : to_browser())
            stream += encode(m);
        for (const ToProgram& m : to_program())
            stream += encode(m);
        const std::vector<std::string> bodies = read_back(stream, static_cast<std::size_t>(piece));
        const std::size_t sent_to_browser = to_browser().size();
        QCOMPARE(bodies.size(), sent_to_browser + to_program().size());
        for (std::size_t i = 0; i < sent_to_browser; ++i) {
            QVERIFY2(decode_to_browser(bodies[i]) == to_browser()[i], std::to_string(i).c_str());
            // Never taken for one of the other direction.
            QVERIFY(!decode_to_program(bodies[i]));
        }
        for (std::size_t i = 0; i < to_program().size(); ++i) {
            QVERIFY2(decode_to_program(bodies[sent_to_browser + i]) == to_program()[i], std::to_string(i).c_str());
            QVERIFY(!decode_to_browser(bodies[sent_to_browser + i]));
        }
    }

    // A message cut short anywhere, or with a byte more, is no message.
    void a_cut_or_longer_body_is_refused() {
        for (const ToBrowser& m : to_browser()) {
            const std::string body = body_of(encode(m));
            for (std::size_t size = 0; size < body.size(); ++size)
                QVERIFY2(!decode_to_browser(body.substr(0, size)), std::to_string(size).c_str());
            QVERIFY(!decode_to_browser(body + '\0'));
        }
        for (const ToProgram& m : to_program()) {
            const std::string body = body_of(encode(m));
            for (std::size_t size = 0; size < body.size(); ++size)
                QVERIFY2(!decode_to_program(body.substr(0, size)), std::to_string(size).c_str());
            QVERIFY(!decode_to_program(body + '\0'));
        }
    }

    void a_field_out_of_its_range_is_refused_data() {
        QTest::addColumn<QByteArray>("body");
        const auto bytes = [](const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); };
        QTest::newRow("unknown type") << QByteArray("\x7f", 1);
        QTest::newRow("question 0") << QByteArray("\x81\x01\x00\x00\x00\x00", 6);
        QTest::newRow("question 4") << QByteArray("\x81\x01\x00\x00\x00\x04", 6);
        // Answer: serial, empty page, then the flag.
        QTest::newRow("flag 2") << QByteArray("\x02\x01\x00\x00\x00\x00\x00\x00\x00\x02", 10);
        QTest::newRow("text longer than the body") << QByteArray("\x85\x05\x00\x00\x00" "1234", 9);
        QTest::newRow("text of 4 GiB") << QByteArray("\x85\xff\xff\xff\xff" "1234", 9);
        // A count of cookies that the bytes after it could never hold.
        QTest::newRow("a million cookies in 30 bytes") << bytes("\x03\x40\x42\x0f\x00" + std::string(30, '\0'));
        std::string flag_in_cookie = body_of(encode(CookieAdded{cookie("a", true)}));
        flag_in_cookie[1 + 4 + 22] = '\x03'; // host_only, after the domain's length and 22 bytes
        QTest::newRow("flag 3 in a cookie") << bytes(flag_in_cookie);
    }
    void a_field_out_of_its_range_is_refused() {
        QFETCH(QByteArray, body);
        const std::string_view view(body.constData(), static_cast<std::size_t>(body.size()));
        QVERIFY(!decode_to_browser(view));
        QVERIFY(!decode_to_program(view));
    }

    // Both sides read through a channel over a real socket pair: the first body its taker refuses
    // ends it, and what came behind that body in the same write is never handed over. The other
    // side finds the socket closed.
    void a_refused_body_ends_the_channel() {
        int ends[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        std::vector<std::string> taken;
        std::vector<Channel::End> why;
        {
            Channel channel(ends[0]);
            channel.received = [&](const std::string& body) {
                taken.push_back(body);
                return decode_to_program(body).has_value();
            };
            channel.ended = [&](Channel::End end) { why.push_back(end); };
            const std::string refused("\x01\x00\x00\x00\x7f", 5);
            const std::string stream = encode(Closed{"1,"}) + refused + encode(SaveAccount{{"evil", "pw12"}});
            QCOMPARE(::write(ends[1], stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
            QTRY_VERIFY(!why.empty());
            QVERIFY(!channel.open());
            QVERIFY(!channel.send(encode(Raise{})));
        }
        QVERIFY(why == std::vector<Channel::End>{Channel::End::NotAMessage});
        QCOMPARE(taken.size(), std::size_t{2});
        QVERIFY(decode_to_program(taken[0]) == ToProgram(Closed{"1,"}));
        char byte = 0;
        QCOMPARE(::read(ends[1], &byte, 1), ssize_t{0});
        ::close(ends[1]);
    }

    // The other side's last message, sent just before it went, is taken, also when this side
    // finds it gone by a write before it has read that message; then the channel ends.
    void the_last_message_before_the_other_side_went_is_taken() {
        int ends[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        std::vector<std::string> taken;
        std::vector<Channel::End> why;
        Channel channel(ends[0]);
        channel.received = [&](const std::string& body) {
            taken.push_back(body);
            return decode_to_program(body).has_value();
        };
        channel.ended = [&](Channel::End end) { why.push_back(end); };
        const std::string last = encode(Closed{"1,"});
        QCOMPARE(::write(ends[1], last.data(), last.size()), static_cast<ssize_t>(last.size()));
        ::close(ends[1]);
        QVERIFY(!channel.send(encode(Raise{})));
        QVERIFY(taken.empty());
        QTRY_VERIFY(!why.empty());
        QVERIFY(why == std::vector<Channel::End>{Channel::End::OtherSideGone});
        QCOMPARE(taken.size(), std::size_t{1});
        QVERIFY(decode_to_program(taken[0]) == ToProgram(Closed{"1,"}));
    }

    // A frame that announces more than any message is never waited for: the reader stops there.
    void an_oversized_frame_stops_the_reader() {
        FrameReader reader;
        reader.feed(encode(Raise{}));
        const std::size_t too_long = kMaxFrameBytes + 1;
        std::string announce(4, '\0');
        for (std::size_t i = 0; i < 4; ++i)
            announce[i] = static_cast<char>((too_long >> (8 * i)) & 0xff);
        reader.feed(announce);
        reader.feed(encode(Raise{}));
        QVERIFY(reader.next().has_value());
        QVERIFY(!reader.next().has_value());
        QVERIFY(reader.oversized());
        QVERIFY(!reader.next().has_value());

        FrameReader largest;
        largest.feed(encode(Closed{std::string(kMaxFrameBytes - 5, '1')}));
        QVERIFY(largest.next().has_value());
        QVERIFY(!largest.oversized());
    }
};

QTEST_GUILESS_MAIN(MessagesTests)
#include "messages_tests.moc"
