/*
 * Turns an Outbox into one JSON object and back: save_outbox writes every waiting alert, the
 * moment each merge key was released and each channel's recent send moments, and read_outbox
 * rebuilds the same structure from the file. Every 64-bit moment and id goes as decimal text.
 * Reading is lenient per entry but strict per file: alerts of an unknown kind and unknown channel
 * names are dropped, while a file that cannot be parsed, or has no "alerts" array, gives nothing
 * at all.
 */
#include "alerts/outbox.h"

#include "common/json_file.h"

#include <QJsonArray>
#include <QJsonObject>

namespace alerts {

namespace {

QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string s(const QJsonValue& value) { return value.toString().toStdString(); }
// Moments and ids as text: a JSON number loses digits beyond 2^53.
QString number_text(std::int64_t value) { return QString::number(value); }
// A value that is not a string, or text that is not a number, reads as 0.
std::int64_t number_of(const QJsonValue& value) { return value.toString().toLongLong(); }

QJsonObject alert_json(const WaitingAlert& waiting) {
    QJsonArray deliveries;
    for (ChannelKind channel : waiting.deliveries)
        deliveries.append(q(channel_name(channel)));
    return {
        {QStringLiteral("id"), number_text(static_cast<std::int64_t>(waiting.id))},
        {QStringLiteral("kind"), q(kind_name(waiting.alert.kind))},
        {QStringLiteral("title"), q(waiting.alert.title)},
        {QStringLiteral("text"), q(waiting.alert.text)},
        {QStringLiteral("merge_key"), q(waiting.alert.merge_key)},
        {QStringLiteral("count"), waiting.count},
        {QStringLiteral("first"), number_text(waiting.first_ms)},
        {QStringLiteral("last"), number_text(waiting.last_ms)},
        {QStringLiteral("release"), number_text(waiting.release_ms)},
        {QStringLiteral("released"), waiting.released},
        {QStringLiteral("deliveries"), deliveries},
    };
}

// An unknown or missing kind drops this one alert; read_outbox skips it and keeps the rest.
std::optional<WaitingAlert> alert_from(const QJsonObject& object) {
    const std::optional<AlertKind> kind = kind_named(s(object.value(QStringLiteral("kind"))));
    if (!kind)
        return std::nullopt;
    WaitingAlert waiting;
    waiting.id = static_cast<std::uint64_t>(number_of(object.value(QStringLiteral("id"))));
    waiting.alert = {*kind, s(object.value(QStringLiteral("title"))), s(object.value(QStringLiteral("text"))),
                     s(object.value(QStringLiteral("merge_key")))};
    // A missing or non-numeric count reads as 1, and 0 or less is raised to 1, so a kept alert
    // always stands for at least one.
    waiting.count = std::max(1, object.value(QStringLiteral("count")).toInt(1));
    waiting.first_ms = number_of(object.value(QStringLiteral("first")));
    waiting.last_ms = number_of(object.value(QStringLiteral("last")));
    waiting.release_ms = number_of(object.value(QStringLiteral("release")));
    waiting.released = object.value(QStringLiteral("released")).toBool();
    // Unknown channel names are skipped; the known ones keep their order.
    for (const QJsonValue& item : object.value(QStringLiteral("deliveries")).toArray())
        if (const auto channel = channel_named(s(item)))
            waiting.deliveries.push_back(*channel);
    return waiting;
}

} // namespace

std::optional<Outbox> read_outbox(const std::filesystem::path& file) {
    Outbox outbox;
    const common::JsonFile read = common::read_json_file(file);
    // No file yet is not an error: an empty outbox with next_id 1.
    if (read.state == common::FileState::Missing)
        return outbox;
    const QJsonObject& root = read.root;
    // A broken file gives nothing instead of an empty outbox, so it is never mistaken for "nothing
    // waiting" and overwritten.
    if (read.state == common::FileState::Unreadable || !root.value(QStringLiteral("alerts")).isArray())
        return std::nullopt;
    for (const QJsonValue& item : root.value(QStringLiteral("alerts")).toArray())
        if (std::optional<WaitingAlert> waiting = alert_from(item.toObject()))
            outbox.alerts.push_back(std::move(*waiting));
    // next_id is at least 1 and then raised past every kept id: a stored next_id of 3 with an
    // alert of id 7 gives 8, so new ids never repeat a kept one.
    outbox.next_id = static_cast<std::uint64_t>(std::max<std::int64_t>(1, number_of(root.value(QStringLiteral("next_id")))));
    for (const WaitingAlert& waiting : outbox.alerts)
        outbox.next_id = std::max(outbox.next_id, waiting.id + 1);
    const QJsonObject released = root.value(QStringLiteral("released_at")).toObject();
    for (auto it = released.begin(); it != released.end(); ++it)
        outbox.released_at[it.key().toStdString()] = number_of(it.value());
    const QJsonObject sent = root.value(QStringLiteral("sent_at")).toObject();
    // Only keys naming a known channel are read; each goes to the slot at the kind's numeric
    // value.
    for (ChannelKind kind : kChannelKinds)
        for (const QJsonValue& moment : sent.value(q(channel_name(kind))).toArray())
            outbox.sent_at[static_cast<std::size_t>(kind)].push_back(number_of(moment));
    return outbox;
}

bool save_outbox(const std::filesystem::path& file, const Outbox& outbox) {
    QJsonArray alerts;
    for (const WaitingAlert& waiting : outbox.alerts)
        alerts.append(alert_json(waiting));
    QJsonObject released;
    for (const auto& [key, moment] : outbox.released_at)
        released.insert(q(key), number_text(moment));
    QJsonObject sent;
    for (ChannelKind kind : kChannelKinds) {
        QJsonArray moments;
        for (std::int64_t moment : outbox.sent_at[static_cast<std::size_t>(kind)])
            moments.append(number_text(moment));
        // A channel with no recent sends is left out; reading gives it an empty deque, so a save
        // and read give back an equal Outbox.
        if (!moments.isEmpty())
            sent.insert(q(channel_name(kind)), moments);
    }
    const QJsonObject root{{QStringLiteral("alerts"), alerts},
                           {QStringLiteral("next_id"), number_text(static_cast<std::int64_t>(outbox.next_id))},
                           {QStringLiteral("released_at"), released},
                           {QStringLiteral("sent_at"), sent}};
    return common::save_json_file(file, root, QJsonDocument::Compact);
}

} // namespace alerts
