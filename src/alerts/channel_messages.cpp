/*
 * Builds what each alert channel is sent and reads what it answers, without doing any sending.
 * post_request turns an Outgoing message into a URL and a compact JSON body for its ChannelKind.
 * DingTalk is signed in the URL query and Feishu in the body, both from the same now_ms.
 * read_post_answer maps an HTTP status and body to a SendResult, separating refusals from answers
 * worth retrying. mail_text assembles a whole mail with RFC 2047 headers and a Base64 body.
 * secrets_of gathers a channel's hidden strings longest first so that redact can replace them, and
 * shortened caps answer text on a UTF-8 character boundary.
 */
#include "alerts/channel_messages.h"

#include "common/text.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <array>
#include <random>

namespace alerts {

namespace {

// Copies exactly the view's bytes with its length, so the view needs no terminating NUL.
QByteArray bytes_of(std::string_view text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }
// fromStdString reads the bytes as UTF-8.
QString q(const std::string& text) { return QString::fromStdString(text); }
// Compact output has no newlines or indentation, so the whole body is one line.
std::string json_text(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString(); }

// The raw SHA-256 digest is 32 bytes, which Base64 turns into 44 characters including one '=' of
// padding.
std::string hmac_base64(const QByteArray& key, const QByteArray& message) {
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256).toBase64().toStdString();
}

// The answers that say "too many, later" rather than "never": the robots' rate limits and
// their "system busy". Feishu's 9499 is not one: it refuses a body that is malformed or too
// large, and the same body is refused again.
bool asks_to_wait(ChannelKind kind, long long code) {
    // Only the three robots have codes that ask to wait; every other kind can be retried only
    // through its HTTP status.
    switch (kind) {
    case ChannelKind::wecom:
        return code == 45009 || code == -1;
    case ChannelKind::dingtalk:
        return code == 130101 || code == -1;
    case ChannelKind::feishu:
        return code == 11232 || code == -1;
    default:
        return false;
    }
}

// A status that may pass by itself: the server's trouble, a time-out, "too many requests".
bool passing_status(long status) { return status >= 500 || status == 429 || status == 408; }

// Breaks the encoding into MIME lines of 76 characters, each ending in CRLF. For example, 100
// bytes give 136 characters, which become lines of 76 and 60. Empty input gives an empty string.
std::string base64_lines(const QByteArray& bytes) {
    const QByteArray encoded = bytes.toBase64();
    std::string lines;
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        lines += encoded.mid(at, 76).toStdString() + "\r\n";
    return lines;
}

// RFC 2047 encoded words cut between characters, folded, so that no line of the header is
// longer than 78 characters, "Subject: " before the first included.
std::string encoded_header_text(std::string_view text) {
    // The 39 bytes become 52 Base64 characters. Adding "=?UTF-8?B?" (10) and "?=" (2) makes 64.
    // The first line is then 9 + 64 = 73 characters, and each folded line is 1 + 64 = 65.
    constexpr std::size_t kBytesPerWord = 39; // 52 Base64 characters, a word of 64
    std::string words;
    while (!text.empty()) {
        std::size_t take = std::min(text.size(), kBytesPerWord);
        // Steps back while the byte at `take` is a UTF-8 continuation byte (10xxxxxx), so each
        // word ends just before a character's lead byte. Three-byte Chinese characters fit 13 to a
        // word.
        while (take < text.size() && take > 0 && (static_cast<unsigned char>(text[take]) & 0xC0) == 0x80)
            --take;
        // Reached only when bytes 1 to 39 are all continuation bytes. The full 39 are then taken
        // so that the loop still advances.
        if (take == 0)
            take = std::min(text.size(), kBytesPerWord);
        // CRLF followed by a space folds the header, so the next word continues the same header.
        if (!words.empty())
            words += "\r\n ";
        words += "=?UTF-8?B?" + bytes_of(text.substr(0, take)).toBase64().toStdString() + "?=";
        text.remove_prefix(take);
    }
    return words;
}

// Takes the text after the last '@': "a@b@c" gives "c". "localhost" is used when there is no '@'
// or it ends the address.
std::string domain_of(const std::string& address) {
    const std::size_t at = address.rfind('@');
    return at == std::string::npos || at + 1 == address.size() ? "localhost" : address.substr(at + 1);
}

// The generator is created and seeded from random_device on the first call and shared by all later
// ones. The id has the form "<now_ms.N@domain>" with N below 10^9.
std::string message_id(const std::string& from, std::int64_t now_ms) {
    static std::mt19937_64 random{std::random_device{}()};
    return "<" + std::to_string(now_ms) + "." + std::to_string(random() % 1000000000) + "@" + domain_of(from) + ">";
}

// The non-empty stretches of `text` between any of `separators`.
std::vector<std::string> pieces(std::string_view text, std::string_view separators) {
    // Runs of separators and separators at either end produce no empty piece: "a,,b;" with ",;"
    // gives {"a", "b"}.
    std::vector<std::string> found;
    std::string current;
    for (char c : text) {
        if (separators.find(c) != std::string_view::npos) {
            if (!current.empty())
                found.push_back(std::exchange(current, {}));
        } else {
            current += c;
        }
    }
    // The last stretch has no separator after it, so it is added here.
    if (!current.empty())
        found.push_back(std::move(current));
    return found;
}

} // namespace

// The message is the decimal timestamp, a newline and then the secret; the secret is also the key.
std::string dingtalk_sign(std::int64_t timestamp_ms, std::string_view secret) {
    return hmac_base64(bytes_of(secret), bytes_of(std::to_string(timestamp_ms) + "\n" + std::string(secret)));
}

// Unlike DingTalk, the timestamp-plus-secret text is the key and the message is empty, so the two
// functions cannot be swapped.
std::string feishu_sign(std::int64_t timestamp_s, std::string_view secret) {
    return hmac_base64(bytes_of(std::to_string(timestamp_s) + "\n" + std::string(secret)), QByteArray());
}

PostRequest post_request(ChannelKind kind, const ChannelSettings& channel, const Outgoing& message, std::int64_t now_ms) {
    // Starts from the channel's address; only DingTalk adds to the URL.
    PostRequest request{channel.address, {}};
    const QString content = q(message.content());
    switch (kind) {
    case ChannelKind::wecom:
        request.body = json_text({{QStringLiteral("msgtype"), QStringLiteral("text")},
                                  {QStringLiteral("text"), QJsonObject{{QStringLiteral("content"), content}}}});
        break;
    case ChannelKind::dingtalk:
        request.body = json_text({{QStringLiteral("msgtype"), QStringLiteral("text")},
                                  {QStringLiteral("text"), QJsonObject{{QStringLiteral("content"), content}}}});
        if (!channel.secret.empty()) {
            // Uses '?' or '&' depending on whether the address already carries a query. The Base64
            // signature can hold '+', '/' and '=', so it is percent-encoded. The timestamp must be
            // the same now_ms that was signed.
            request.url += (request.url.find('?') == std::string::npos ? "?" : "&");
            request.url += "timestamp=" + std::to_string(now_ms) +
                           "&sign=" + common::percent_encode(dingtalk_sign(now_ms, channel.secret));
        }
        break;
    case ChannelKind::feishu: {
        QJsonObject body{{QStringLiteral("msg_type"), QStringLiteral("text")},
                         {QStringLiteral("content"), QJsonObject{{QStringLiteral("text"), content}}}};
        if (!channel.secret.empty()) {
            // Feishu signs whole seconds, so now_ms 1234567 gives 1234. The body's timestamp is
            // sent as a string, matching the signed text.
            const std::int64_t seconds = now_ms / 1000;
            body.insert(QStringLiteral("timestamp"), q(std::to_string(seconds)));
            body.insert(QStringLiteral("sign"), q(feishu_sign(seconds, channel.secret)));
        }
        request.body = json_text(body);
        break;
    }
    // The generic webhook gets the message's separate fields rather than content(), with its time
    // as ISO text.
    default:
        request.body = json_text({{QStringLiteral("event"), q(message.event)},
                                  {QStringLiteral("title"), q(message.title)},
                                  {QStringLiteral("text"), q(message.text)},
                                  {QStringLiteral("time"), q(iso_time_text(message.time_ms))},
                                  {QStringLiteral("host"), q(message.host)}});
        break;
    }
    return request;
}

SendResult read_post_answer(ChannelKind kind, long status, std::string_view body) {
    const std::string status_text = "HTTP " + std::to_string(status);
    // A status of 0 means no HTTP answer arrived, so trying again may help.
    if (status == 0)
        return {false, true, "没有回答"};
    // Only the status decides here: any 2xx is delivered, 503 or 429 is worth retrying, and 404 is
    // refused for good.
    if (kind == ChannelKind::webhook) {
        const bool ok = status >= 200 && status < 300;
        return {ok, !ok && passing_status(status), status_text};
    }
    // A body that is not a JSON object yields an empty object, so the code is missing and the
    // branch below is taken.
    const QJsonObject answer = QJsonDocument::fromJson(bytes_of(body)).object();
    // Feishu names its fields code and msg, the others errcode and errmsg. code_name also labels
    // the shown answer.
    const char* code_name = kind == ChannelKind::feishu ? "code" : "errcode";
    const char* text_name = kind == ChannelKind::feishu ? "msg" : "errmsg";
    QJsonValue code = answer.value(QLatin1String(code_name));
    QJsonValue text = answer.value(QLatin1String(text_name));
    // Feishu's robots of the first version answer in other words.
    if (kind == ChannelKind::feishu && !code.isDouble() && answer.value(QStringLiteral("StatusCode")).isDouble()) {
        code = answer.value(QStringLiteral("StatusCode"));
        text = answer.value(QStringLiteral("StatusMessage"));
    }
    // No numeric code was found. An HTML page with status 200 is retried, a 403 is refused, and
    // the body is shown cut to 200 bytes.
    if (!code.isDouble()) {
        const std::string shown = status_text + (body.empty() ? "" : "：" + shortened(body, 200));
        return {false, status == 200 || passing_status(status), shown};
    }
    const long long number = static_cast<long long>(code.toDouble());
    const std::string shown = std::string(code_name) + " " + std::to_string(number) + "：" +
                              shortened(text.toString().toStdString(), 300);
    // Delivery needs both code 0 and a 2xx status. Code 0 under a 500 falls through and is retried
    // because of the status.
    if (number == 0 && status >= 200 && status < 300)
        return {true, false, shown};
    // A nonzero code such as a wrong signature under status 200 is final unless asks_to_wait
    // recognises it.
    return {false, asks_to_wait(kind, number) || passing_status(status), shown};
}

// Spaces, tabs and line breaks separate addresses as well as commas and semicolons.
std::vector<std::string> mail_recipients(std::string_view field) { return pieces(field, ",; \t\n\r"); }

std::string mail_text(const ChannelSettings& channel, const Outgoing& message, std::int64_t now_ms) {
    std::string to;
    // "a@x; b@y" becomes "<a@x>, <b@y>".
    for (const std::string& address : mail_recipients(channel.recipient))
        to += (to.empty() ? "<" : ", <") + address + ">";
    // The date is formatted in local time; RFC 2822 date text is ASCII, so Latin-1 loses nothing.
    const QByteArray date = QDateTime::fromMSecsSinceEpoch(now_ms).toString(Qt::RFC2822Date).toLatin1();
    std::string mail;
    mail += "Date: " + date.toStdString() + "\r\n";
    // The display name uses the same encoded words as the subject; the address is the login user.
    mail += "From: " + encoded_header_text("栖橙") + " <" + channel.user + ">\r\n";
    mail += "To: " + to + "\r\n";
    mail += "Subject: " + encoded_header_text(message.title) + "\r\n";
    mail += "Message-ID: " + message_id(channel.user, now_ms) + "\r\n";
    mail += "MIME-Version: 1.0\r\n";
    mail += "Content-Type: text/plain; charset=UTF-8\r\n";
    mail += "Content-Transfer-Encoding: base64\r\n";
    // The empty line ends the headers; the body follows it.
    mail += "\r\n";
    // Newlines become CRLF before the text is encoded, so the decoded body has SMTP line ends.
    mail += base64_lines(bytes_of(common::replace_all(message.text, "\n", "\r\n")));
    return mail;
}

// For an empty address and secret, the list is empty and redact leaves text untouched.
std::vector<std::string> secrets_of(ChannelKind kind, const ChannelSettings& channel) {
    std::vector<std::string> secrets;
    auto keep = [&secrets](const std::string& secret) {
        // Strings under 4 bytes are dropped, such as an empty secret or a piece like "v2", so
        // short common text is not starred out everywhere.
        if (secret.size() >= 4)
            secrets.push_back(secret);
    };
    keep(channel.secret);
    // The address field is split like a recipient list, so each of several addresses is handled on
    // its own.
    for (const std::string& address : mail_recipients(channel.address)) {
        keep(address);
        if (kind == ChannelKind::apprise) {
            // Many services take their token as the host (ntfys://topic, pover://user@token),
            // so all of an address is secret, every piece of it in either spelling.
            const std::size_t scheme_end = address.find("://");
            const std::string rest = scheme_end == std::string::npos ? address : address.substr(scheme_end + 3);
            keep(rest);
            for (const std::string& piece : pieces(rest, "/?&=@:#;,")) {
                keep(piece);
                keep(QByteArray::fromPercentEncoding(bytes_of(piece)).toStdString());
            }
            continue;
        }
        const QUrl url(q(address));
        // A robot's key sits in the query (WeCom, DingTalk) or as the last piece of the path
        // (Feishu, most webhooks); its host is the service's own and no secret.
        for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
            keep(value.toStdString());
        // Only path pieces of 8 or more characters count, so "webhook" (7) stays readable while a
        // longer key in the path is hidden.
        for (const QString& piece : url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts))
            if (piece.size() >= 8)
                keep(piece.toStdString());
        // userInfo is "user:password" as one string; the password is kept on its own as well.
        keep(url.userInfo().toStdString());
        keep(url.password().toStdString());
    }
    // Longer first, so that a key inside an address does not leave the rest of it.
    std::sort(secrets.begin(), secrets.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return secrets;
}

// Applies the secrets in the given order, so callers pass the list from secrets_of, longest first.
std::string redact(std::string text, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets)
        text = common::replace_all(text, secret, "***");
    return text;
}

// The kept part is at most `bytes` bytes; the "…" adds its own three UTF-8 bytes.
std::string shortened(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes)
        return std::string(text);
    std::size_t cut = bytes;
    // With "a中文" and bytes 2, text[2] is a continuation byte of 中, so cut drops to 1 and the
    // result is "a…".
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text.substr(0, cut)) + "…";
}

} // namespace alerts
