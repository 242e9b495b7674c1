/*
 * Byte-level string helpers for UTF-8 text: number parsing, trimming, case-blind search and
 * splitting, percent-encoding and two-digit time formatting. find_ignore_case is the one
 * case-blind search; text_between and count_occurrences both build on it. listing_ids chains
 * split_at_comma and trim_spaces. Only ASCII letters are folded and only ASCII white space is
 * skipped, so every other byte, including each byte of a multi-byte character, must match exactly.
 * Nothing keeps state between calls.
 */
#include "common/text.h"

#include <climits>

namespace common {
namespace {

// Only A to Z are lowered. Bytes of multi-byte characters fall outside that range and pass through
// unchanged.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

constexpr std::string_view kFullWidthSpace = "\xE3\x80\x80";

} // namespace

long long text_to_int(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    unsigned long long value = 0;
    // LLONG_MIN has no positive counterpart, so the negative limit is one larger. A value that
    // stops at it returns LLONG_MIN directly rather than negating a number that does not fit.
    const unsigned long long limit = negative ? static_cast<unsigned long long>(LLONG_MAX) + 1ULL
                                              : static_cast<unsigned long long>(LLONG_MAX);
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<unsigned long long>(text[i] - '0');
        // Reaching the limit stops the reading. "99999999999999999999" reaches it at the
        // nineteenth digit and gives LLONG_MAX.
        if (value >= limit) {
            value = limit;
            break;
        }
    }
    if (negative)
        return value == limit ? LLONG_MIN : -static_cast<long long>(value);
    return static_cast<long long>(value);
}

std::string trim_spaces(std::string_view text) {
    // ASCII spaces and kFullWidthSpace are peeled off in any mix. Tabs and other white space stay.
    for (;;) {
        if (text.starts_with(' '))
            text.remove_prefix(1);
        else if (text.starts_with(kFullWidthSpace))
            text.remove_prefix(kFullWidthSpace.size());
        else
            break;
    }
    for (;;) {
        if (text.ends_with(' '))
            text.remove_suffix(1);
        else if (text.ends_with(kFullWidthSpace))
            text.remove_suffix(kFullWidthSpace.size());
        else
            break;
    }
    return std::string(text);
}

std::size_t find_ignore_case(std::string_view text, std::string_view needle, std::size_t from) {
    // An out-of-range `from`, or a needle longer than what remains, is rejected before the loop.
    // An empty needle is found at `from`.
    if (from > text.size() || needle.size() > text.size() - from)
        return std::string_view::npos;
    // Folding touches ASCII letters only, so a lead byte of the needle can only meet a lead
    // byte of the text: UTF-8 matches stay on character boundaries.
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && fold(text[i + k]) == fold(needle[k]))
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::string_view::npos;
}

bool contains_ignore_case(std::string_view text, std::string_view needle) {
    return find_ignore_case(text, needle) != std::string_view::npos;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty())
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    // Searching resumes past each replaced match, so matches never overlap and `to` is never
    // searched again: "aaaa" with "aa" replaced by "a" gives "aa".
    for (std::size_t hit; (hit = text.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
        out.append(text.substr(pos, hit - pos));
        out.append(to);
    }
    out.append(text.substr(pos));
    return out;
}

std::string text_between(std::string_view text, std::string_view left, std::string_view right) {
    // Markers are rewritten first. The right marker is then looked for only after the end of the
    // left one: in `a="x"`, left `a=#引号` and right `#引号` give `x`.
    const std::string l = replace_all(left, "#引号", "\"");
    const std::string r = replace_all(right, "#引号", "\"");
    const std::size_t at = find_ignore_case(text, l);
    if (at == std::string_view::npos)
        return {};
    const std::string_view rest = text.substr(at + l.size());
    const std::size_t end = find_ignore_case(rest, r);
    if (end == std::string_view::npos)
        return {};
    return std::string(rest.substr(0, end));
}

int count_occurrences(std::string_view text, std::string_view separator) {
    // An empty separator would be found at the same place forever.
    if (separator.empty())
        return 0;
    int count = 0;
    // Each search restarts after the whole previous match, so "aaa" holds "aa" once.
    for (std::size_t at = find_ignore_case(text, separator); at != std::string_view::npos;
         at = find_ignore_case(text, separator, at + separator.size()))
        ++count;
    return count;
}

std::vector<std::string> split_at_comma(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // The loop ends when `start` reaches the end, so a final comma adds nothing: "a,,b" gives "a",
    // "", "b", while "a," gives "a".
    while (start < text.size()) {
        const std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            break;
        }
        pieces.emplace_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return pieces;
}

std::vector<std::string> listing_ids(std::string_view id_list) {
    std::vector<std::string> ids;
    for (const std::string& piece : split_at_comma(id_list)) {
        // Trimming before the empty test drops all-space pieces: " 12 , ,34" gives "12" and "34".
        if (std::string id = trim_spaces(piece); !id.empty())
            ids.push_back(std::move(id));
    }
    return ids;
}

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool unreserved(unsigned char u) {
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.' ||
           u == '_' || u == '~';
}

int hex_digit(char c) {
    // The length 16 leaves the terminating null out of the search. Lower-case digits give -1.
    const char* at = std::char_traits<char>::find(kHex, 16, c);
    return at ? static_cast<int>(at - kHex) : -1;
}

} // namespace

std::string percent_encode(std::string_view bytes) {
    std::string encoded;
    encoded.reserve(bytes.size());
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (unreserved(u)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[u >> 4];
            encoded += kHex[u & 0x0F];
        }
    }
    return encoded;
}

std::optional<std::string> percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            if (!unreserved(static_cast<unsigned char>(text[i])))
                return std::nullopt;
            bytes += text[i];
            continue;
        }
        // A negative `high` skips the second digit, so a "%" within two bytes of the end never
        // reads past the text.
        const int high = i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
        const int low = high >= 0 ? hex_digit(text[i + 2]) : -1;
        const auto byte = static_cast<unsigned char>(high * 16 + low);
        // A byte written as itself is not also written as "%" and hex digits.
        if (low < 0 || unreserved(byte))
            return std::nullopt;
        bytes += static_cast<char>(byte);
        i += 2;
    }
    return bytes;
}

std::string two_digits(long long value) {
    std::string s = std::to_string(value);
    // Only one-character results get the zero: 12 stays "12", and -5 stays "-5".
    return s.size() == 1 ? "0" + s : s;
}

std::string hh_mm(long long hour, long long minute) { return two_digits(hour) + ":" + two_digits(minute); }

} // namespace common
