/*
 * Reads and writes the alert settings as one JSON object: a channels object keyed by channel name,
 * a kinds object of switches, the merge minutes and an "HH:MM" summary time. It also makes the
 * masked text the window shows for saved secrets. Reading does not fail on a missing or mistyped
 * field, since each falls back on its own. Only a missing file, which gives the defaults, and an
 * unreadable one, which gives nothing, are told apart. Saving writes every channel, each with only
 * the fields its kind uses.
 */
#include "alerts/alert_settings.h"

#include "common/json_file.h"
#include "common/text.h"
#include "store/setting.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace alerts {

namespace {

struct Named {
    ChannelKind kind;
    std::string_view name;
    std::string_view title;
};

// named() indexes this table by the enum's value, so its rows must stay in ChannelKind's order.
constexpr std::array<Named, kChannelCount> kChannels = {{
    {ChannelKind::wecom, "wecom", "企业微信群机器人"},
    {ChannelKind::dingtalk, "dingtalk", "钉钉群机器人"},
    {ChannelKind::feishu, "feishu", "飞书群机器人"},
    {ChannelKind::email, "email", "电子邮件"},
    {ChannelKind::webhook, "webhook", "Webhook"},
    {ChannelKind::apprise, "apprise", "Apprise"},
}};

const Named& named(ChannelKind kind) { return kChannels[static_cast<std::size_t>(kind)]; }

constexpr store::Switch kEnabled{"enabled", false};

QString q(const std::string& text) { return QString::fromStdString(text); }
QString json_key(std::string_view name) { return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())); }
std::string s(const QJsonValue& value) { return value.toString().toStdString(); }

// Only a JSON bool counts; a string such as "true" or a number gives nothing.
std::optional<bool> switch_in(const QJsonValue& value) {
    return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
}

// A fraction is cut towards zero.
std::optional<long long> number_in(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    // Far beyond any setting's range, and well inside what a long long holds.
    constexpr double kLargest = 1e15;
    // Clamping before the cast keeps a huge number from overflowing the conversion: 3.9 gives 3,
    // -2.5 gives -2, 1e20 gives 1e15.
    return static_cast<long long>(std::clamp(value.toDouble(), -kLargest, kLargest));
}

bool read_switch(const QJsonObject& object, const store::Switch& setting) {
    return setting.value_of(switch_in(object.value(json_key(setting.key))));
}

int read_number(const QJsonObject& object, const store::Number& setting) {
    return setting.value_of(number_in(object.value(json_key(setting.key))));
}

// The secret is written only for DingTalk, Feishu and e-mail, and the mail fields only for e-mail;
// whatever another kind holds in them is not saved.
QJsonObject channel_json(const ChannelSettings& channel, ChannelKind kind) {
    QJsonObject object{{json_key(kEnabled.key), channel.enabled}, {QStringLiteral("address"), q(channel.address)}};
    if (kind == ChannelKind::dingtalk || kind == ChannelKind::feishu || kind == ChannelKind::email)
        object.insert(QStringLiteral("secret"), q(channel.secret));
    if (kind == ChannelKind::email) {
        object.insert(QStringLiteral("server"), q(channel.server));
        object.insert(json_key(kMailPort.key), channel.port);
        object.insert(QStringLiteral("security"),
                      channel.security == MailSecurity::starttls ? QStringLiteral("starttls") : QStringLiteral("ssl"));
        object.insert(QStringLiteral("user"), q(channel.user));
        object.insert(QStringLiteral("recipient"), q(channel.recipient));
        object.insert(QStringLiteral("certificate_file"), q(channel.certificate_file));
    }
    return object;
}

// Every field is read for every kind, and a missing or non-string one becomes empty, so a non-mail
// channel reads back with empty mail fields.
ChannelSettings channel_from(const QJsonObject& object) {
    ChannelSettings channel;
    channel.enabled = read_switch(object, kEnabled);
    channel.address = s(object.value(QStringLiteral("address")));
    channel.secret = s(object.value(QStringLiteral("secret")));
    channel.server = s(object.value(QStringLiteral("server")));
    channel.port = read_number(object, kMailPort);
    // Any value but exactly "starttls", absence included, means ssl.
    channel.security =
        object.value(QStringLiteral("security")).toString() == QLatin1String("starttls") ? MailSecurity::starttls : MailSecurity::ssl;
    channel.user = s(object.value(QStringLiteral("user")));
    channel.recipient = s(object.value(QStringLiteral("recipient")));
    channel.certificate_file = s(object.value(QStringLiteral("certificate_file")));
    return channel;
}

} // namespace

std::string_view channel_title(ChannelKind kind) { return named(kind).title; }
std::string_view channel_name(ChannelKind kind) { return named(kind).name; }

std::optional<ChannelKind> channel_named(std::string_view name) {
    for (const Named& entry : kChannels)
        if (entry.name == name)
            return entry.kind;
    return std::nullopt;
}

bool is_robot(ChannelKind kind) {
    return kind == ChannelKind::wecom || kind == ChannelKind::dingtalk || kind == ChannelKind::feishu;
}

// E-mail needs server, user, code and recipient, but not the port, which always has a value; every
// other kind needs only its address.
bool ChannelSettings::complete(ChannelKind kind) const {
    if (kind == ChannelKind::email)
        return !server.empty() && !user.empty() && !secret.empty() && !recipient.empty();
    return !address.empty();
}

// Kinds outside kSwitchableKinds, which is only test, are always told.
bool AlertSettings::told(AlertKind kind) const {
    for (std::size_t i = 0; i < kSwitchableKinds.size(); ++i)
        if (kSwitchableKinds[i] == kind)
            return kinds_on[i];
    return true;
}

// A kind outside kSwitchableKinds is ignored.
void AlertSettings::set_told(AlertKind kind, bool on) {
    for (std::size_t i = 0; i < kSwitchableKinds.size(); ++i)
        if (kSwitchableKinds[i] == kind)
            kinds_on[i] = on;
}

std::optional<AlertSettings> read_alert_settings(const std::filesystem::path& file) {
    const common::JsonFile read = common::read_json_file(file);
    // A missing file is not an error: it gives the defaults, with no channel enabled.
    if (read.state == common::FileState::Missing)
        return AlertSettings{};
    if (read.state == common::FileState::Unreadable)
        return std::nullopt;
    const QJsonObject& root = read.root;
    AlertSettings settings;
    const QJsonObject channels = root.value(QStringLiteral("channels")).toObject();
    for (ChannelKind kind : kChannelKinds)
        settings.channel(kind) = channel_from(channels.value(json_key(channel_name(kind))).toObject());
    const QJsonObject kinds = root.value(QStringLiteral("kinds")).toObject();
    // A kind whose entry is missing or not a bool keeps its default from kinds_on.
    for (AlertKind kind : kSwitchableKinds)
        settings.set_told(kind, switch_in(kinds.value(json_key(kind_name(kind)))).value_or(settings.told(kind)));
    settings.merge_minutes = read_number(root, kMergeMinutes);
    // Only two ':'-separated integers within a day's range replace 20:00: "7:5" gives 07:05, while
    // "24:00" or "8:30:00" keep the default.
    const QStringList summary = root.value(QStringLiteral("summary_time")).toString().split(QLatin1Char(':'));
    if (summary.size() == 2) {
        bool hour_ok = false, minute_ok = false;
        const int hour = summary[0].toInt(&hour_ok), minute = summary[1].toInt(&minute_ok);
        if (hour_ok && minute_ok && hour >= 0 && hour < 24 && minute >= 0 && minute < 60) {
            settings.summary_hour = hour;
            settings.summary_minute = minute;
        }
    }
    return settings;
}

// Channels and kinds are written by walking the same tables the reader uses, so each key written
// is one read_alert_settings looks for.
bool save_alert_settings(const std::filesystem::path& file, const AlertSettings& settings) {
    QJsonObject channels;
    for (ChannelKind kind : kChannelKinds)
        channels.insert(json_key(channel_name(kind)), channel_json(settings.channel(kind), kind));
    QJsonObject kinds;
    for (AlertKind kind : kSwitchableKinds)
        kinds.insert(json_key(kind_name(kind)), settings.told(kind));
    const QJsonObject root{
        {QStringLiteral("channels"), channels},
        {QStringLiteral("kinds"), kinds},
        {json_key(kMergeMinutes.key), settings.merge_minutes},
        {QStringLiteral("summary_time"), q(common::hh_mm(settings.summary_hour, settings.summary_minute))},
    };
    return common::save_json_file(file, root, QJsonDocument::Indented);
}

std::string masked(std::string_view secret) {
    if (secret.empty())
        return {};
    const QUrl url(QString::fromUtf8(secret.data(), static_cast<qsizetype>(secret.size())), QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty())
        return (url.scheme() + QStringLiteral("://") + url.host()).toStdString() + "/…（已保存）";
    return "••••••（已保存）";
}

std::string masked_apprise(std::string_view addresses) {
    std::string shown;
    for (const QString& address : QString::fromUtf8(addresses.data(), static_cast<qsizetype>(addresses.size()))
                                      .split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts)) {
        const QString scheme = address.section(QStringLiteral("://"), 0, 0);
        static const QRegularExpression plain_scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*$"));
        const bool has_scheme = address.contains(QStringLiteral("://")) && plain_scheme.match(scheme).hasMatch();
        shown += (shown.empty() ? "" : "\n") + (has_scheme ? scheme.toStdString() + "://" : std::string("••••••")) + "（已保存）";
    }
    return shown;
}

} // namespace alerts
