#pragma once
// What each channel is sent and how its answer reads, apart from the sending itself: the robots'
// and the webhook's JSON (with DingTalk's and Feishu's signatures), the mail with its MIME
// headers, and the verdict on an answer.

#include "alerts/alert_settings.h"
#include "alerts/alert_texts.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace alerts {

// How one attempt ended. `answer` is the channel's own answer ("errcode 0：ok", the SMTP reply,
// "无法连接"), with no secret and no full address in it, so it may be shown and logged.
struct SendResult {
    bool delivered = false;
    // False when the channel refused the message (a wrong key, a wrong signature): sending it
    // again changes nothing. True when it could not be reached or asked us to wait.
    bool retryable = true;
    std::string answer;
};

struct PostRequest {
    std::string url;
    std::string body; // JSON, UTF-8
};

// The POST for a robot or the generic webhook; `now_ms` dates the signatures.
PostRequest post_request(ChannelKind kind, const ChannelSettings& channel, const Outgoing& message, std::int64_t now_ms);

// DingTalk's 加签: Base64 of HMAC-SHA256 keyed with the secret over timestamp "\n" secret, the
// URL-encoding left to the caller.
std::string dingtalk_sign(std::int64_t timestamp_ms, std::string_view secret);
// Feishu's: Base64 of HMAC-SHA256 keyed with timestamp "\n" secret over an empty message.
std::string feishu_sign(std::int64_t timestamp_s, std::string_view secret);

// The verdict on the answer to post_request(): the HTTP status (0: none came) and its body.
SendResult read_post_answer(ChannelKind kind, long status, std::string_view body);

// The whole mail, headers and body, UTF-8 throughout, as an SMTP server takes it after DATA.
std::string mail_text(const ChannelSettings& channel, const Outgoing& message, std::int64_t now_ms);
// The recipient field's addresses (separated by commas, semicolons or blanks).
std::vector<std::string> mail_recipients(std::string_view field);

// Everything of the channel's settings that must not be shown or logged: its addresses, their
// keys and tokens (for Apprise every piece of an address), its secret.
std::vector<std::string> secrets_of(ChannelKind kind, const ChannelSettings& channel);
// `text` with each of `secrets` replaced by "***".
std::string redact(std::string text, const std::vector<std::string>& secrets);

// At most `bytes` bytes of `text`, never cut inside a character, with "…" when shortened.
std::string shortened(std::string_view text, std::size_t bytes);

} // namespace alerts
