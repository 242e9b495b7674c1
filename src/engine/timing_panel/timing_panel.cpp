/*
 * Builds a settings page of two spin boxes and a check box, with the box ranges taken from the
 * settings keys. show_saved fills the controls from the settings file, or from the RunTiming
 * defaults when there is none, and save writes them back. With no settings file the page is
 * disabled, and save returns true without writing.
 */
#include "engine/timing_panel/timing_panel.h"

#include "engine/run_timing.h"
#include "store/settings_keys.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>

namespace engine::timing_panel {
namespace {

QSpinBox* number_box(const QString& name, const store::Number& setting, const QString& suffix, const QString& zero) {
    auto* box = new QSpinBox;
    // The tests find the controls by these object names with findChild, so renaming them breaks
    // those lookups.
    box->setObjectName(name);
    box->setRange(setting.low, setting.high);
    box->setSuffix(suffix);
    // Qt shows this text only at the range minimum, so it reads as 关闭 or 不延迟 only when the low
    // bound is zero.
    box->setSpecialValueText(zero);
    return box;
}

QLabel* note(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

} // namespace

TimingPanel::TimingPanel(const store::SettingsFile* settings, QWidget* parent)
    : QWidget(parent), settings_(settings),
      keep_alive_(number_box(QStringLiteral("会话保活分钟"), store::keys::kKeepAliveMinutes, QStringLiteral(" 分钟"),
                             QStringLiteral("关闭"))),
      resume_(new QCheckBox(QStringLiteral("登录后自动继续"))),
      random_delay_(number_box(QStringLiteral("随机延迟秒数"), store::keys::kRandomDelaySeconds, QStringLiteral(" 秒"),
                               QStringLiteral("不延迟"))) {
    resume_->setObjectName(QStringLiteral("登录后自动继续"));
    // Laid out as the pages of settings beside it are.
    auto* form = new QFormLayout(this);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->addRow(QStringLiteral("会话保活："), keep_alive_);
    form->addRow(note(QStringLiteral("刷新期间，超过这么久没有访问网站时，检查一次登录状态。")));
    form->addRow(resume_);
    form->addRow(QStringLiteral("随机延迟："), random_delay_);
    form->addRow(note(QStringLiteral("每次刷新在时间节点开始后，随机等待 0 到所设秒数再发出。")));
    // Without a file, save writes nothing, so the page is disabled but still shows the defaults.
    setEnabled(settings_ != nullptr);
    show_saved();
}

void TimingPanel::show_saved() {
    const RunTiming timing = settings_ ? read_run_timing(*settings_) : RunTiming{};
    keep_alive_->setValue(timing.keep_alive_minutes);
    resume_->setChecked(timing.resume_after_sign_in);
    random_delay_->setValue(timing.random_delay_seconds);
}

bool TimingPanel::save() const {
    return !settings_ ||
           write_run_timing(*settings_, {keep_alive_->value(), resume_->isChecked(), random_delay_->value()});
}

} // namespace engine::timing_panel
