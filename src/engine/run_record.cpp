/*
 * Turns a RunRecord into the line-based text of the record file and back, and keeps that file
 * current as the run reports what it does. Decoding reads the run line, then each fired line, with
 * small strict parsers, and accepts the bytes only when encoding the result gives the same bytes
 * back, so each accepted file has exactly one form. RunRecordFile reads the file once in its
 * constructor and keeps that reading apart in at_start_. Each later event updates record_, drops
 * old days, and rewrites the whole file.
 */
#include "engine/run_record.h"

#include "common/atomic_file.h"
#include "common/file_aside.h"
#include "common/small_file.h"
#include "common/text.h"

#include <tuple>

namespace engine {
namespace {

// The header is also the format check: decode refuses bytes that do not start with it.
constexpr std::string_view kHeader = "qicheng run record 1\n";
// Far beyond what two days of any plan list writes; a larger file is not a record.
constexpr std::size_t kLargestFile = std::size_t{16} << 20;

// Left-pads with zeros up to `digits`; longer text is kept whole. For example, padded(7, 2) gives
// "07" and padded(12345, 4) gives "12345".
std::string padded(int value, std::size_t digits) {
    std::string text = std::to_string(value);
    return std::string(digits > text.size() ? digits - text.size() : 0, '0') + text;
}

std::string date_text(const DayMinute& at) {
    return padded(at.year, 4) + "-" + padded(at.month, 2) + "-" + padded(at.day, 2);
}

// Splits a minute of the day into hours and minutes: 485 gives hour 8, minute 5.
std::string minute_text(int minute) { return common::hh_mm(minute / 60, minute % 60); }

bool same_day(const DayMinute& a, const DayMinute& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

// Decimal digits only, exactly `digits` of them.
std::optional<int> number(std::string_view text, std::size_t digits) {
    // The exact width is required because the writer always zero-pads, so "7" for a two-digit
    // field is refused.
    if (text.size() != digits)
        return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2024 and 2000 are leap years, 1900 is not. The caller has already checked
    // that month is 1..12, so the index stays in range.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// "2024-03-05"
std::optional<DayMinute> read_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const auto year = number(text.substr(0, 4), 4), month = number(text.substr(5, 2), 2), day = number(text.substr(8, 2), 2);
    // "2023-02-29" is refused because that February has 28 days; year 0000 is refused as well.
    if (!year || !month || !day || *year < 1 || *month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month))
        return std::nullopt;
    return DayMinute{*year, *month, *day, 0};
}

// "08:05"
std::optional<int> read_minute(std::string_view text) {
    if (text.size() != 5 || text[2] != ':')
        return std::nullopt;
    const auto hour = number(text.substr(0, 2), 2), minute = number(text.substr(3, 2), 2);
    // "24:00" and "08:60" are refused; "08:05" gives 485.
    if (!hour || !minute || *hour > 23 || *minute > 59)
        return std::nullopt;
    return *hour * 60 + *minute;
}

// The text before the first blank, and the rest after it; the rest is empty when there is none.
std::pair<std::string_view, std::string_view> first_word(std::string_view text) {
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos)
        return {text, {}};
    return {text.substr(0, blank), text.substr(blank + 1)};
}

// Only the first line after the header comes here. "run idle" leaves the record inactive, with the
// default unchecked_from.
bool read_run_line(std::string_view line, RunRecord& record) {
    if (line == "run idle")
        return true;
    const auto [word, rest] = first_word(line);
    const auto [state, moment] = first_word(rest);
    if (word != "run" || state != "active")
        return false;
    const auto [date, minute] = first_word(moment);
    const auto day = read_date(date);
    const auto at = read_minute(minute);
    if (!day || !at)
        return false;
    record.active = true;
    record.unchecked_from = *day;
    record.unchecked_from.minute = *at;
    return true;
}

// A line splits into the word, the date, the comma list of minutes, and then everything after the
// third blank as the encoded name. A name that does not percent-decode rejects the line.
bool read_fired_line(std::string_view line, RunRecord& record) {
    const auto [word, rest] = first_word(line);
    const auto [date, more] = first_word(rest);
    const auto [minutes, name] = first_word(more);
    const auto day = read_date(date);
    const auto nick = common::percent_decode(name);
    if (word != "fired" || !day || !nick || minutes.empty())
        return false;
    std::string_view list = minutes;
    // An empty entry, as with a trailing comma, fails read_minute and rejects the line. When no
    // comma is left, substr(0, npos) takes the whole remainder.
    while (true) {
        const std::size_t comma = list.find(',');
        const auto minute = read_minute(list.substr(0, comma));
        if (!minute)
            return false;
        DayMinute at = *day;
        at.minute = *minute;
        // A repeated minute collapses in the set; the re-encode check in decode then rejects the
        // file.
        record.fired.insert({at, *nick});
        if (comma == std::string_view::npos)
            return true;
        list.remove_prefix(comma + 1);
    }
}

} // namespace

// 08:05 becomes minute 485; seconds are dropped.
DayMinute DayMinute::of(const common::LocalTime& t) { return {t.year, t.month, t.day, t.hour * 60 + t.minute}; }

common::LocalTime DayMinute::local_time() const { return {year, month, day, minute / 60, minute % 60, 0, 0}; }

// Ordering by day, then plan, then minute keeps all of a plan's nodes of one day next to each
// other, which encode relies on to write them on one line.
std::strong_ordering FiredNode::operator<=>(const FiredNode& other) const {
    return std::tie(at.year, at.month, at.day, nick, at.minute) <=>
           std::tie(other.at.year, other.at.month, other.at.day, other.nick, other.at.minute);
}

std::string encode_run_record(const RunRecord& record) {
    std::string text(kHeader);
    if (record.active)
        text += "run active " + date_text(record.unchecked_from) + " " + minute_text(record.unchecked_from.minute) + "\n";
    else
        text += "run idle\n";
    // One line for each plan's nodes of a day: the set holds them so, in a row.
    for (auto node = record.fired.begin(); node != record.fired.end();) {
        text += "fired " + date_text(node->at) + " " + minute_text(node->at.minute);
        const auto first = node;
        // Stops on the first node of the next group, so the outer loop needs no increment of its
        // own. For example, 08:05 and 08:35 of one plan on 2024-03-05 give "fired 2024-03-05
        // 08:05,08:35 " followed by the name.
        while (++node != record.fired.end() && same_day(node->at, first->at) && node->nick == first->nick)
            text += "," + minute_text(node->at.minute);
        text += " " + common::percent_encode(first->nick) + "\n";
    }
    return text;
}

std::optional<RunRecord> decode_run_record(std::string_view bytes) {
    // Because the bytes must end with a newline, find('\n') below always finds one, and the last
    // line is complete.
    if (!bytes.starts_with(kHeader) || !bytes.ends_with('\n'))
        return std::nullopt;
    std::string_view rest = bytes.substr(kHeader.size());
    RunRecord record;
    // A file holding only the header decodes to an idle record. That record encodes with "run
    // idle\n" added, so the check below refuses it.
    for (bool first = true; !rest.empty(); first = false) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        if (!(first ? read_run_line(line, record) : read_fired_line(line, record)))
            return std::nullopt;
    }
    // Lines out of order, a plan's day on two lines, a node twice: not the writer's, not trusted.
    if (encode_run_record(record) != bytes)
        return std::nullopt;
    return record;
}

RunRecordFile::RunRecordFile(std::filesystem::path file, const common::LocalTime& now,
                             std::function<void(const std::string&)> log)
    : file_(std::move(file)), log_(std::move(log)) {
    // With an empty path, nothing is read and save() never writes.
    if (file_.empty())
        return;
    const common::SmallFile stored = common::read_small_file(file_, kLargestFile);
    // A missing file means the record starts empty and nothing is logged; any other state that is
    // not Read goes to the set-aside branch.
    if (stored.state == common::FileState::Missing)
        return;
    const std::optional<RunRecord> read =
        stored.state == common::FileState::Read ? decode_run_record(stored.bytes) : std::nullopt;
    if (read) {
        // at_start_ stays as the file was, while record_ changes with every event.
        at_start_ = *read;
        record_ = *read;
        return;
    }
    // The log line treats an empty path from set_file_aside as a rename that failed.
    const std::filesystem::path aside = common::set_file_aside(file_, now);
    if (log_)
        log_("运行记录 " + file_.filename().string() + " 无法读取" +
             (aside.empty() ? "，也无法改名，" : "，已改名为 " + aside.filename().string() + "，") + "本次启动不据它判断哪些时间节点已刷新");
}

void RunRecordFile::firing_started(const std::string& nick, const std::vector<common::LocalTime>& nodes,
                                   const common::LocalTime& unchecked_from, const common::LocalTime& today) {
    // The nodes are saved before the firing runs, so that after a crash they count as fired.
    for (const common::LocalTime& node : nodes)
        record_.fired.insert({DayMinute::of(node), nick});
    record_.active = true;
    record_.unchecked_from = DayMinute::of(unchecked_from);
    forget_old_days(today);
    save();
}

void RunRecordFile::run_started(const common::LocalTime& unchecked_from, const common::LocalTime& today) {
    record_.active = true;
    record_.unchecked_from = DayMinute::of(unchecked_from);
    forget_old_days(today);
    save();
}

void RunRecordFile::run_ended(const common::LocalTime& today) {
    // Ending a run that is not active writes nothing.
    if (!record_.active)
        return;
    record_.active = false;
    record_.unchecked_from = {};
    forget_old_days(today);
    save();
}

// Unlike run_ended, old days are not dropped here.
void RunRecordFile::program_quit() {
    if (!record_.active)
        return;
    record_.active = false;
    record_.unchecked_from = {};
    save();
}

// Keeps yesterday and today, and while a run is active every day from its first unchecked minute
// on: after a restart, every node from there on that fired must be known.
void RunRecordFile::forget_old_days(const common::LocalTime& today) {
    // Noon, well clear of any change of clocks.
    const common::LocalTime noon{today.year, today.month, today.day, 12, 0, 0, 0};
    // Taking noon today and subtracting 24 hours lands on yesterday's date even across a clock
    // change. For today 2024-03-05, kept_from becomes 2024-03-04 00:00.
    DayMinute kept_from = DayMinute::of(common::to_local(common::from_local(noon) - 24LL * 60 * 60'000));
    kept_from.minute = 0;
    // An active run unchecked from 2024-03-01 08:05 keeps everything from 2024-03-01 00:00 on.
    if (record_.active && record_.unchecked_from < kept_from)
        kept_from = {record_.unchecked_from.year, record_.unchecked_from.month, record_.unchecked_from.day, 0};
    // The comparison is on `at` only, with field order year, month, day, minute, so whole days
    // older than kept_from go.
    std::erase_if(record_.fired, [&](const FiredNode& node) { return node.at < kept_from; });
}

void RunRecordFile::save() {
    if (file_.empty())
        return;
    // The owner's alone, also when an older file was open to others.
    const bool saved = common::save_file_atomically(file_, encode_run_record(record_), 0600, 0600);
    // Only the first failure in a row is logged; a successful save resets the flag, so a later
    // failure is logged again.
    if (!saved && !save_failed_ && log_)
        log_("运行记录 " + file_.filename().string() + " 无法保存：程序重新启动后，今天已刷新的时间节点可能再次刷新");
    save_failed_ = !saved;
}

} // namespace engine
