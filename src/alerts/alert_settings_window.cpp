/*
 * Builds and runs the modeless alert settings window. It has one tab per channel, a tab of alert
 * kinds with the daily summary time and the merge window, and the run's timing panel. The
 * constructor builds the pages, then show_settings reads the settings file into saved_ and fills
 * the fields; saved secrets show only as masked placeholders. channel_in_fields turns a page back
 * into ChannelSettings, keeping the saved address or secret wherever its field is empty, and both
 * send_test and save go through it. saved_ is the shared state: clear_channel changes it only in
 * memory, and only save writes it out.
 */
#include "alerts/alert_settings_window.h"

#include "alerts/alert_texts.h"
#include "alerts/certificates.h"
#include "alerts/courier.h"
#include "common/clock.h"
#include "engine/timing_panel/timing_panel.h"
#include "store/settings.h"
#include "uikit/message_box.h"
#include "uikit/window_placement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace alerts {

namespace {

// Serves as both the title and the object name that open_over searches for, so the two must stay
// equal.
const QString kWindowName = QStringLiteral("提醒设置");

// Takes the explicit length, so the view need not be null-terminated.
QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
// Trims the text, so a field holding only spaces counts as empty in typed_or_saved and in the
// saved values.
std::string s(const QString& text) { return text.trimmed().toStdString(); }

// What the channel's controls are called: "企业微信启用", "钉钉地址" …
QString prefix(ChannelKind kind) {
    switch (kind) {
    case ChannelKind::wecom:
        return QStringLiteral("企业微信");
    case ChannelKind::dingtalk:
        return QStringLiteral("钉钉");
    case ChannelKind::feishu:
        return QStringLiteral("飞书");
    case ChannelKind::email:
        return QStringLiteral("邮件");
    case ChannelKind::webhook:
        return QStringLiteral("Webhook");
    case ChannelKind::apprise:
        return QStringLiteral("Apprise");
    }
    return {};
}

QString hint(ChannelKind kind) {
    switch (kind) {
    case ChannelKind::wecom:
        return QStringLiteral("在企业微信群的“群机器人”中添加机器人，复制它的 Webhook 地址。");
    case ChannelKind::dingtalk:
        return QStringLiteral("在钉钉群的“智能群助手”中添加自定义机器人。选了“加签”就填上密钥；"
                              "选了“自定义关键词”就加上关键词“栖橙”。");
    case ChannelKind::feishu:
        return QStringLiteral("在飞书群的“群机器人”中添加自定义机器人。开了“签名校验”就填上密钥。");
    case ChannelKind::email:
        return QStringLiteral("密码处填邮箱的授权码（在邮箱网页版的设置中开启 SMTP 服务后获得）。"
                              "公司自建的邮件服务器用公司自己签发的证书时，在“信任的证书”中选择公司的根证书。");
    case ChannelKind::webhook:
        return QStringLiteral("以 POST 发送 JSON：event、title、text、time、host。");
    case ChannelKind::apprise:
        return QStringLiteral("每行一个 Apprise 地址，例如 tgram://…、mailto://…、json://…。");
    }
    return {};
}

// The test kind gets no caption; it is not among the switchable kinds the kinds page lists.
QString kind_caption(AlertKind kind) {
    switch (kind) {
    case AlertKind::signed_out:
        return QStringLiteral("账号掉线停止");
    case AlertKind::resumed:
        return QStringLiteral("自动恢复");
    case AlertKind::power_off_soon:
        return QStringLiteral("即将关机");
    case AlertKind::repeated_site_message:
        return QStringLiteral("站点提示重复");
    case AlertKind::missed_nodes:
        return QStringLiteral("错过节点");
    case AlertKind::daily_summary:
        return QStringLiteral("每日汇总");
    case AlertKind::test:
        break;
    }
    return {};
}

// Address fields take the width; numbers, times and choices keep theirs.
QFormLayout* form_on(QWidget* page) {
    auto* form = new QFormLayout(page);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    return form;
}

// Object names let a lookup find a control without keeping a pointer to it, as open_over does for
// the window.
template <typename Widget>
Widget* named(Widget* widget, const QString& name) {
    widget->setObjectName(name);
    return widget;
}

QLineEdit* line_edit(const QString& name, const QString& placeholder = {}) {
    auto* edit = named(new QLineEdit, name);
    edit->setPlaceholderText(placeholder);
    return edit;
}

// Shows that a secret is saved without showing it; the field stays empty.
void show_saved(QLineEdit* field, const std::string& secret, const QString& otherwise) {
    // Clearing the field matters: a non-empty field would replace the saved secret on save.
    field->clear();
    field->setPlaceholderText(secret.empty() ? otherwise : q(masked(secret)));
}

// Example: typed "  " with saved "abc" gives "abc"; typed "xyz" gives "xyz". To remove a saved
// value, use clear_channel instead.
std::string typed_or_saved(const QString& typed, const std::string& saved) {
    const std::string value = s(typed);
    return value.empty() ? saved : value;
}

// Only the scheme is checked, and the prefix must be lower case; problem() applies it to the robot
// and webhook addresses.
bool web_address(const std::string& address) {
    return address.starts_with("https://") || address.starts_with("http://");
}

} // namespace

AlertSettingsWindow* AlertSettingsWindow::open_over(QWidget* owner, AlertSettingsDeps deps) {
    // The search covers direct children only. Because the window deletes itself on close, a closed
    // window is never found and a fresh one is built, which reads the settings again. When an open
    // window is found, the deps passed in are not used.
    auto* window = owner ? owner->findChild<AlertSettingsWindow*>(kWindowName, Qt::FindDirectChildrenOnly) : nullptr;
    if (!window)
        window = new AlertSettingsWindow(owner, std::move(deps));
    uikit::show_over_owner(*window, owner);
    return window;
}

AlertSettingsWindow::AlertSettingsWindow(QWidget* owner, AlertSettingsDeps deps)
    : QWidget(owner, Qt::Window), deps_(std::move(deps)) {
    // The name must be set before open_over runs its next search, or a second window would be
    // built.
    setObjectName(kWindowName);
    setWindowTitle(kWindowName);
    // Freed when closed, so the QPointer in send_test and the lookup in open_over both see it as
    // gone.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* tabs = named(new QTabWidget, QStringLiteral("提醒设置选项卡"));
    // A channel whose tab is skipped keeps an all-null ChannelPage; the later code checks enabled
    // before using it.
    for (ChannelKind kind : kChannelKinds)
        // Apprise is offered only where its command is installed.
        if (kind != ChannelKind::apprise || deps_.courier.available(kind))
            tabs->addTab(make_channel_page(kind), prefix(kind));
    tabs->addTab(make_kinds_page(), QStringLiteral("提醒内容"));
    // The timing page gets the run's settings file as given, null included.
    timing_ = new engine::timing_panel::TimingPanel(deps_.run_settings);
    tabs->addTab(timing_, QStringLiteral("运行"));

    auto* buttons = new QDialogButtonBox;
    auto* save_button = named(buttons->addButton(QStringLiteral("保存"), QDialogButtonBox::AcceptRole),
                              QStringLiteral("提醒设置保存"));
    auto* cancel_button = named(buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole),
                                QStringLiteral("提醒设置取消"));
    connect(save_button, &QPushButton::clicked, this, &AlertSettingsWindow::save);
    connect(cancel_button, &QPushButton::clicked, this, &QWidget::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    resize(560, 380);
    show_settings();
}

QWidget* AlertSettingsWindow::make_channel_page(ChannelKind kind) {
    // Each kind writes into its own slot of pages_, indexed by the enum's value.
    ChannelPage& fields = page(kind);
    const QString name = prefix(kind);
    auto* widget = new QWidget;
    auto* form = form_on(widget);
    fields.enabled = named(new QCheckBox(QStringLiteral("启用")), name + QStringLiteral("启用"));
    form->addRow(fields.enabled);
    // Email gets the SMTP fields, Apprise a multi-line address box, and every other kind a single
    // address. Only DingTalk and Feishu also get a secret.
    switch (kind) {
    case ChannelKind::email: {
        fields.server = line_edit(QStringLiteral("邮件服务器"), QStringLiteral("例如 smtp.qq.com"));
        fields.port = named(new QSpinBox, QStringLiteral("邮件端口"));
        fields.port->setRange(kMailPort.low, kMailPort.high);
        fields.security = named(new QComboBox, QStringLiteral("邮件加密"));
        fields.security->addItems({QStringLiteral("SSL"), QStringLiteral("STARTTLS")});
        fields.user = line_edit(QStringLiteral("邮件用户"), QStringLiteral("完整的邮箱地址"));
        fields.secret = line_edit(QStringLiteral("邮件授权码"));
        fields.secret->setEchoMode(QLineEdit::Password);
        fields.recipient = line_edit(QStringLiteral("邮件收件人"), QStringLiteral("多个地址用逗号分开"));
        form->addRow(QStringLiteral("SMTP 服务器："), fields.server);
        form->addRow(QStringLiteral("端口："), fields.port);
        form->addRow(QStringLiteral("加密方式："), fields.security);
        form->addRow(QStringLiteral("用户名："), fields.user);
        form->addRow(QStringLiteral("授权码："), fields.secret);
        form->addRow(QStringLiteral("收件人："), fields.recipient);
        form->addRow(QStringLiteral("信任的证书："), make_certificate_row(fields));
        // The usual port of each way of encrypting, unless another was chosen.
        connect(fields.security, &QComboBox::currentIndexChanged, this, [port = fields.port](int index) {
            // The suggestion replaces only the two usual ports. Example: port 465, switching to
            // STARTTLS gives 587; port 2525 stays as it is.
            if (port->value() == 465 || port->value() == 587)
                port->setValue(index == 0 ? 465 : 587);
        });
        break;
    }
    case ChannelKind::apprise:
        fields.addresses = named(new QPlainTextEdit, QStringLiteral("Apprise地址"));
        form->addRow(QStringLiteral("地址："), fields.addresses);
        break;
    default:
        // Becomes the object name, for example "钉钉地址", matching the pattern noted above prefix().
        fields.address = line_edit(name + QStringLiteral("地址"));
        form->addRow(QStringLiteral("Webhook 地址："), fields.address);
        if (kind == ChannelKind::dingtalk || kind == ChannelKind::feishu) {
            fields.secret = line_edit(name + (kind == ChannelKind::dingtalk ? QStringLiteral("加签密钥") : QStringLiteral("签名密钥")));
            fields.secret->setEchoMode(QLineEdit::Password);
            form->addRow(kind == ChannelKind::dingtalk ? QStringLiteral("加签密钥：") : QStringLiteral("签名密钥："), fields.secret);
        }
        break;
    }
    // Word wrap keeps the long hints from widening the window past its fixed start size.
    auto* note = new QLabel(hint(kind));
    note->setWordWrap(true);
    form->addRow(note);

    fields.test = named(new QPushButton(QStringLiteral("发送测试消息")), name + QStringLiteral("发送测试消息"));
    auto* clear = named(new QPushButton(QStringLiteral("清除已保存")), name + QStringLiteral("清除"));
    auto* row = new QHBoxLayout;
    row->addWidget(fields.test);
    row->addWidget(clear);
    row->addStretch();
    form->addRow(row);
    // The kind is captured by value, so each page's buttons act only on their own channel.
    connect(fields.test, &QPushButton::clicked, this, [this, kind] { send_test(kind); });
    connect(clear, &QPushButton::clicked, this, [this, kind] { clear_channel(kind); });
    return widget;
}

QLayout* AlertSettingsWindow::make_certificate_row(ChannelPage& fields) {
    fields.certificate = line_edit(QStringLiteral("邮件证书文件"), QStringLiteral("可不填：公司自建邮件服务器的根证书"));
    auto* choose = named(new QPushButton(QStringLiteral("选择…")), QStringLiteral("邮件证书选择"));
    connect(choose, &QPushButton::clicked, this, &AlertSettingsWindow::choose_certificate);
    auto* row = new QHBoxLayout;
    row->addWidget(fields.certificate);
    row->addWidget(choose);
    return row;
}

void AlertSettingsWindow::choose_certificate() {
    // Only the email page builds this field, so this is called only from that page's button.
    QLineEdit* field = page(ChannelKind::email).certificate;
    // Opened, not run: no event loop of its own while it is up.
    auto* dialog = named(new QFileDialog(this, QStringLiteral("选择证书文件"), QFileInfo(field->text()).absolutePath(),
                                         QStringLiteral("证书 (*.pem *.crt *.cer *.der);;所有文件 (*)")),
                         QStringLiteral("邮件证书选择窗口"));
    // Freed once closed; together with open() it avoids blocking the settings window.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // The field is the connection's context, so the slot is dropped if the field is destroyed
    // first.
    connect(dialog, &QFileDialog::fileSelected, field, [field](const QString& file) { field->setText(file); });
    dialog->open();
}

QWidget* AlertSettingsWindow::make_kinds_page() {
    auto* widget = new QWidget;
    auto* form = form_on(widget);
    form->addRow(new QLabel(QStringLiteral("发生以下情况时提醒：")));
    // kinds_[i] stays paired with kSwitchableKinds[i]; show_settings and save use the same index.
    for (std::size_t i = 0; i < kSwitchableKinds.size(); ++i) {
        const QString caption = kind_caption(kSwitchableKinds[i]);
        kinds_[i] = named(new QCheckBox(caption), QStringLiteral("提醒") + caption);
        form->addRow(kinds_[i]);
    }
    summary_time_ = named(new QTimeEdit, QStringLiteral("每日汇总时间"));
    summary_time_->setDisplayFormat(QStringLiteral("HH:mm"));
    form->addRow(QStringLiteral("每日汇总时间："), summary_time_);
    merge_minutes_ = named(new QSpinBox, QStringLiteral("合并分钟数"));
    merge_minutes_->setRange(kMergeMinutes.low, kMergeMinutes.high);
    merge_minutes_->setSuffix(QStringLiteral(" 分钟"));
    // The special text shows at the range's lowest value, standing for no merging.
    merge_minutes_->setSpecialValueText(QStringLiteral("不合并"));
    form->addRow(QStringLiteral("相同提醒合并为一条："), merge_minutes_);
    return widget;
}

void AlertSettingsWindow::show_settings() {
    // A file that cannot be read gives nullopt and not an error, so the window still opens with
    // defaults.
    const std::optional<AlertSettings> read = read_alert_settings(deps_.settings_file);
    saved_ = read.value_or(AlertSettings{});
    for (ChannelKind kind : kChannelKinds) {
        ChannelPage& fields = page(kind);
        // Skips the Apprise slot when its page was not built.
        if (!fields.enabled)
            continue;
        const ChannelSettings& channel = saved_.channel(kind);
        fields.enabled->setChecked(channel.enabled);
        if (fields.server) {
            fields.server->setText(q(channel.server));
            // The way of encrypting first: choosing it suggests its usual port.
            fields.security->setCurrentIndex(channel.security == MailSecurity::starttls ? 1 : 0);
            // Set after the index, so a saved port such as 2525 replaces whatever the index change
            // suggested.
            fields.port->setValue(channel.port);
            fields.user->setText(q(channel.user));
            fields.recipient->setText(q(channel.recipient));
            fields.certificate->setText(q(channel.certificate_file));
        }
        // Runs for every built page, so address and secret fields always start empty, with the
        // saved value masked in the placeholder.
        show_secrets(kind);
    }
    for (std::size_t i = 0; i < kSwitchableKinds.size(); ++i)
        kinds_[i]->setChecked(saved_.told(kSwitchableKinds[i]));
    // The saved hour and minute go straight into QTime; out-of-range values would make the time
    // invalid.
    summary_time_->setTime(QTime(saved_.summary_hour, saved_.summary_minute));
    merge_minutes_->setValue(saved_.merge_minutes);
    timing_->show_saved();
    // The message is posted, not run, so the constructor returns before it shows.
    if (!read)
        uikit::post_message(this, QStringLiteral("提醒设置文件无法读取，保存后将被替换：") +
                                      QString::fromStdString(deps_.settings_file.string()));
}

void AlertSettingsWindow::show_secrets(ChannelKind kind) {
    ChannelPage& fields = page(kind);
    const ChannelSettings& channel = saved_.channel(kind);
    // The webhook placeholder allows plain http, while the robots suggest https.
    if (fields.address)
        show_saved(fields.address, channel.address, kind == ChannelKind::webhook ? QStringLiteral("http(s)://…")
                                                                                 : QStringLiteral("https://…"));
    // Several Apprise addresses are saved together in the single address field and masked as a
    // whole.
    if (fields.addresses) {
        fields.addresses->clear();
        fields.addresses->setPlaceholderText(q(masked_apprise(channel.address)));
    }
    // Email has no placeholder when nothing is saved; the robots say the secret is optional.
    if (fields.secret)
        show_saved(fields.secret, channel.secret, kind == ChannelKind::email ? QString() : QStringLiteral("没有可不填"));
}

ChannelSettings AlertSettingsWindow::channel_in_fields(ChannelKind kind) const {
    const ChannelPage& fields = page(kind);
    const ChannelSettings& saved = saved_.channel(kind);
    ChannelSettings channel;
    // A page that was never built hands back the saved channel unchanged, so save keeps it as it
    // was.
    if (!fields.enabled)
        return saved;
    channel.enabled = fields.enabled->isChecked();
    if (fields.address)
        channel.address = typed_or_saved(fields.address->text(), saved.address);
    if (fields.addresses)
        channel.address = typed_or_saved(fields.addresses->toPlainText(), saved.address);
    if (fields.secret)
        channel.secret = typed_or_saved(fields.secret->text(), saved.secret);
    // Only email has a server field. Its non-secret fields are taken as typed, so an empty one
    // stays empty and does not fall back to the saved value.
    if (fields.server) {
        channel.server = s(fields.server->text());
        channel.port = fields.port->value();
        channel.security = fields.security->currentIndex() == 1 ? MailSecurity::starttls : MailSecurity::ssl;
        channel.user = s(fields.user->text());
        channel.recipient = s(fields.recipient->text());
        channel.certificate_file = s(fields.certificate->text());
    }
    return channel;
}

void AlertSettingsWindow::clear_channel(ChannelKind kind) {
    // Only the in-memory copy changes; the file keeps the old address and secret until save runs.
    ChannelSettings& channel = saved_.channel(kind);
    channel.address.clear();
    channel.secret.clear();
    // Refreshes the placeholders so the cleared values now show as not saved.
    show_secrets(kind);
}

void AlertSettingsWindow::send_test(ChannelKind kind) {
    const ChannelSettings channel = channel_in_fields(kind);
    const QString title = q(channel_title(kind));
    // What counts as complete is up to ChannelSettings::complete, for each kind.
    if (!channel.complete(kind)) {
        uikit::post_message(this, title + QStringLiteral("：请先填写完整再发送测试消息。"));
        return;
    }
    QPushButton* button = page(kind).test;
    // Disabled until the answer comes back, so one click sends one test.
    button->setEnabled(false);
    button->setText(QStringLiteral("发送中…"));
    const std::int64_t now = deps_.clock.now_ms();
    const Alert test{AlertKind::test, "测试消息", "这是一条来自栖橙的测试消息，收到即表示提醒设置正确。", {}};
    // The reply may arrive after the window has closed and been deleted; the QPointer then reads
    // null.
    QPointer<AlertSettingsWindow> self(this);
    // A count of 1 gives no merged count in the title, and the first and last times are both now.
    deps_.courier.send(kind, channel, compose(test, 1, now, now, machine_name()),
                       [self, button, title](const SendResult& result) {
                           // button is a child of the window, so it is valid whenever self is.
                           if (!self)
                               return;
                           button->setEnabled(true);
                           button->setText(QStringLiteral("发送测试消息"));
                           uikit::post_message(self, title + (result.delivered ? QStringLiteral("：发送成功\n")
                                                                              : QStringLiteral("：发送失败\n")) +
                                                         q(result.answer));
                       });
}

QString AlertSettingsWindow::problem() const {
    // Checks run in channel order and the first problem found is returned, so the message names
    // one channel at a time.
    for (ChannelKind kind : kChannelKinds) {
        const ChannelSettings channel = channel_in_fields(kind);
        const QString title = q(channel_title(kind));
        // A disabled channel is never checked, even if half filled.
        if (!channel.enabled)
            continue;
        if (!channel.complete(kind))
            return title + QStringLiteral("已启用，但设置没有填写完整。");
        // Email and Apprise addresses are not web URLs, so only the robots and the webhook are
        // checked.
        if ((kind != ChannelKind::email && kind != ChannelKind::apprise) && !web_address(channel.address))
            return title + QStringLiteral("的地址应以 https:// 或 http:// 开头。");
        // Only email fills certificate_file; the file is parsed here so that a bad path is caught
        // before saving.
        if (!channel.certificate_file.empty() && !read_certificates(channel.certificate_file))
            return title + QStringLiteral("的证书文件无法读取或其中没有证书：") + q(channel.certificate_file);
    }
    return {};
}

void AlertSettingsWindow::save() {
    if (const QString wrong = problem(); !wrong.isEmpty()) {
        uikit::post_message(this, wrong);
        return;
    }
    // Starts from saved_ so fields not shown in this window keep their values.
    AlertSettings settings = saved_;
    for (ChannelKind kind : kChannelKinds)
        settings.channel(kind) = channel_in_fields(kind);
    for (std::size_t i = 0; i < kSwitchableKinds.size(); ++i)
        settings.set_told(kSwitchableKinds[i], kinds_[i]->isChecked());
    settings.summary_hour = summary_time_->time().hour();
    settings.summary_minute = summary_time_->time().minute();
    settings.merge_minutes = merge_minutes_->value();
    // Both saves are tried even if the first fails.
    const bool alerts_saved = save_alert_settings(deps_.settings_file, settings);
    const bool timing_saved = timing_->save();
    // Saving the alert settings alone is enough to notify the owner, even if the timing save
    // failed.
    if (alerts_saved && deps_.saved)
        deps_.saved();
    // Names the alert settings file if that failed, otherwise the run's file. The window stays
    // open so nothing typed is lost.
    if (!alerts_saved || !timing_saved) {
        uikit::post_message(this, QStringLiteral("无法保存设置：") +
                                      QString::fromStdString((!alerts_saved ? deps_.settings_file : deps_.run_settings->path()).string()));
        return;
    }
    // Closing also deletes the window through WA_DeleteOnClose.
    close();
}

} // namespace alerts
