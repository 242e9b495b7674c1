/*
 * Builds each alert kind's title, text and merge key from plain values. Also composes the outgoing
 * message that every channel sends: the event name, a prefixed title, and the text with the host
 * and time. Helpers format times and give the host name.
 */
#include "alerts/alert_texts.h"

#include "common/text.h"

#include <QDateTime>
#include <QSysInfo>

namespace alerts {

namespace {

// A plan list of sixty names would drown the summary in a phone's notification.
constexpr std::size_t kPlansNamed = 20;

std::string quoted_plan(const std::string& plan) { return "方案「" + plan + "」"; }

} // namespace

Alert signed_out(const std::string& plan, int listings_left) {
    std::string text = "网站提示账号未登录，刷新已停止。";
    if (!plan.empty() && listings_left > 0)
        text += quoted_plan(plan) + "还有 " + std::to_string(listings_left) + " 条房源本次未刷新。";
    text += "请重新登录网站。";
    // A sign-in that comes and goes is one story, whatever plan it hit.
    return {AlertKind::signed_out, "账号已掉线，刷新已停止", std::move(text), "signed_out"};
}

Alert resumed() { return {AlertKind::resumed, "刷新已自动继续", "账号已重新登录，刷新已自动继续。", "resumed"}; }

Alert power_off_soon(const common::LocalTime& at) {
    return {AlertKind::power_off_soon, "电脑即将关机", "定时关机：电脑将于 " + common::hh_mm(at) + " 关机。", {}};
}

Alert repeated_site_message(const std::string& plan, const std::string& message, int count) {
    return {AlertKind::repeated_site_message, "网站重复提示",
            quoted_plan(plan) + "刷新时网站 " + std::to_string(count) + " 次提示：“" + message + "”。", {}};
}

Alert missed_nodes(const std::string& plan, const std::vector<std::string>& nodes) {
    std::string list;
    // Joined with "、"; example: nodes {"08:05", "08:35"} give "08:05、08:35" and a count of 2.
    for (const std::string& node : nodes)
        list += (list.empty() ? "" : "、") + node;
    return {AlertKind::missed_nodes, "错过时间节点",
            quoted_plan(plan) + "错过 " + std::to_string(nodes.size()) + " 个时间节点：" + list +
                "（迟到超过 30 分钟，未刷新）。",
            {}};
}

Alert daily_summary(long long total, const std::vector<PlanSuccesses>& plans, long long failures, long long missed) {
    std::string text = "刷新成功 " + std::to_string(total) + " 次";
    std::string per_plan;
    // At most kPlansNamed plans are listed, in the order given.
    for (std::size_t i = 0; i < plans.size() && i < kPlansNamed; ++i)
        per_plan += (per_plan.empty() ? "" : "，") + plans[i].plan + " " + std::to_string(plans[i].successes) + " 次";
    // Example: 25 plans list the first 20, then "等 25 个方案", which is the full count, not the 5
    // left out.
    if (plans.size() > kPlansNamed)
        per_plan += " 等 " + std::to_string(plans.size()) + " 个方案";
    // With no plans, the parentheses are left out.
    if (!per_plan.empty())
        text += "（" + per_plan + "）";
    text += "；失败 " + std::to_string(failures) + " 次；错过时间节点 " + std::to_string(missed) + " 个。";
    return {AlertKind::daily_summary, "今日刷新汇总", std::move(text), {}};
}

std::string short_time_text(std::int64_t epoch_ms) {
    const common::LocalTime t = common::to_local(epoch_ms);
    // Month and day have no leading zero.
    return std::to_string(t.month) + "月" + std::to_string(t.day) + "日 " + common::hh_mm(t);
}

std::string iso_time_text(std::int64_t epoch_ms) {
    // A local time would be written without its offset.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(epoch_ms);
    // Converting to a fixed offset makes ISODate write the offset, for example "+08:00".
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate).toStdString();
}

Outgoing compose(const Alert& alert, int count, std::int64_t first_ms, std::int64_t last_ms, const std::string& host) {
    Outgoing out;
    out.event = std::string(kind_name(alert.kind));
    out.host = host;
    // time_ms is the first occurrence, even when merged.
    out.time_ms = first_ms;
    out.title = "栖橙：" + alert.title;
    // The count and the latest time are added only for merged alerts.
    if (count > 1)
        out.title += "（共 " + std::to_string(count) + " 次）";
    out.text = alert.text + "\n电脑：" + host + "\n时间：" + short_time_text(first_ms);
    if (count > 1)
        out.text += "，最近一次 " + short_time_text(last_ms);
    return out;
}

std::string machine_name() {
    const std::string name = QSysInfo::machineHostName().toStdString();
    // An empty host name is replaced with "本机".
    return name.empty() ? "本机" : name;
}

} // namespace alerts
