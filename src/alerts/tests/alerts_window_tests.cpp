// The window "提醒设置": what it saves and where, secrets never shown again, what it refuses to
// save, and the test button showing each channel's own answer from its stand-in.

#include "alert-sim/alert_sim.h"
#include "alerts/alert_settings.h"
#include "alerts/alert_settings_window.h"
#include "alerts/network_courier.h"
#include "common/clock.h"
#include "engine/run_timing.h"
#include "http/curl_global.h"
#include "http/network.h"
#include "store/settings.h"
#include "testsupport/message_box_recorder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>

#include <sys/stat.h>

using namespace alerts;

namespace {

namespace fs = std::filesystem;

// Simulator shared by every test: started once in initTestCase and reset before each test by init,
// so no test sees another's state.
alertsim::AlertSim* g_sim = nullptr;

// Members are built in declaration order, and that order matters. root needs dir, and courier
// needs network and clock. window is a QPointer, so it turns null once the window is deleted,
// which is how the tests see that a save closed it.
struct Fixture {
    QTemporaryDir dir;
    fs::path root = dir.path().toStdString();
    fs::path alerts_file = root / "alerts.json";
    store::SettingsFile settings{root / "pz.ini"};
    common::SystemClock clock;
    http::Network network;
    NetworkCourier courier;
    testsupport::MessageBoxRecorder boxes;
    QWidget owner;
    int saved = 0;
    QPointer<AlertSettingsWindow> window;

    // The window opens as soon as the fixture is built. A different apprise command lets a test
    // choose whether that channel is offered.
    explicit Fixture(const std::string& apprise_command = "apprise") : courier(network, clock, options(apprise_command)) { open(); }

    // Static because it runs in the initialiser list before courier exists. The simulator's CA
    // file makes the courier accept the simulator's TLS servers.
    static CourierOptions options(const std::string& apprise_command) {
        CourierOptions options;
        options.ca_file = g_sim->ca_file();
        options.apprise_command = apprise_command;
        return options;
    }
    // Each call replaces window, so a test can reopen after a save closed the previous one. The
    // callback counts the saves that got through.
    void open() {
        window = AlertSettingsWindow::open_over(&owner, {alerts_file, &settings, courier, clock, [this] { ++saved; }});
    }
    template <typename T>
    T* child(const char* name) const {
        // Controls are found by objectName. A missing one is warned about before the caller
        // dereferences the null pointer, so a renamed control is named in the log.
        T* found = window->findChild<T*>(QString::fromUtf8(name));
        if (!found)
            qWarning("no control %s", name);
        return found;
    }
    QLineEdit* edit(const char* name) const { return child<QLineEdit>(name); }
    QCheckBox* check(const char* name) const { return child<QCheckBox>(name); }
    void click(const char* name) const { child<QPushButton>(name)->click(); }
    void save() const { click("提醒设置保存"); }
    // A missing or unreadable file reads as default settings rather than failing the comparison on
    // an empty optional.
    AlertSettings saved_settings() const { return read_alert_settings(alerts_file).value_or(AlertSettings{}); }
};

mode_t mode_of(const fs::path& file) {
    struct stat info {};
    // Keeps the permission bits, setuid, setgid and sticky bits included. A failed stat gives 0,
    // so a missing file never compares equal to 0600.
    return ::stat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

class AlertsWindowTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // curl is set up before the simulator starts. The static simulator lives until the process
        // ends, and g_sim is set only once start succeeded.
        http::initialise_curl();
        static alertsim::AlertSim sim;
        QVERIFY(sim.start());
        g_sim = &sim;
    }

    void init() { QVERIFY(g_sim->reset()); }

    // The defaults shown, the typed settings saved owner-only, and saved secrets shown only as
    // being there: a field left empty keeps them, 清除已保存 drops them.
    void saves_owner_only_and_never_shows_a_secret_again() {
        Fixture f;
        QVERIFY(f.window && f.window->isVisible());
        // Defaults shown by a fresh window with no alerts file and no settings file yet.
        QCOMPARE(f.child<QSpinBox>("会话保活分钟")->value(), 20);
        QVERIFY(f.check("登录后自动继续")->isChecked());
        QCOMPARE(f.child<QSpinBox>("随机延迟秒数")->value(), 0);
        QCOMPARE(f.child<QSpinBox>("合并分钟数")->value(), 30);
        QVERIFY(f.check("提醒账号掉线停止")->isChecked() && !f.check("提醒每日汇总")->isChecked());

        const std::string wecom = g_sim->wecom_url(), ding = g_sim->dingtalk_url();
        f.check("企业微信启用")->setChecked(true);
        f.edit("企业微信地址")->setText(QString::fromStdString(wecom));
        f.check("钉钉启用")->setChecked(true);
        f.edit("钉钉地址")->setText(QString::fromStdString(ding));
        f.edit("钉钉加签密钥")->setText(QStringLiteral("SECsecret"));
        f.check("提醒每日汇总")->setChecked(true);
        f.check("提醒即将关机")->setChecked(false);
        f.child<QTimeEdit>("每日汇总时间")->setTime(QTime(21, 30));
        f.child<QSpinBox>("合并分钟数")->setValue(10);
        f.child<QSpinBox>("会话保活分钟")->setValue(0);
        f.check("登录后自动继续")->setChecked(false);
        f.child<QSpinBox>("随机延迟秒数")->setValue(30);
        f.save();
        // Waits until the window is deleted after a successful save.
        QTRY_VERIFY(!f.window);
        QCOMPARE(f.saved, 1);
        QCOMPARE(mode_of(f.alerts_file), mode_t{0600});
        // Starts from the defaults, so only the fields changed above need setting.
        AlertSettings expected;
        expected.channel(ChannelKind::wecom) = {.enabled = true, .address = wecom};
        expected.channel(ChannelKind::dingtalk) = {.enabled = true, .address = ding, .secret = "SECsecret"};
        expected.set_told(AlertKind::daily_summary, true);
        expected.set_told(AlertKind::power_off_soon, false);
        expected.summary_hour = 21;
        expected.summary_minute = 30;
        expected.merge_minutes = 10;
        QCOMPARE(f.saved_settings(), expected);
        // Keep-alive, auto-continue and random delay go to the settings file, not the alerts file:
        // 0 minutes, unchecked and 30 seconds read back as RunTiming{0, false, 30}.
        QCOMPARE(engine::read_run_timing(f.settings), (engine::RunTiming{0, false, 30}));

        f.open();
        for (const QLineEdit* edit : f.window->findChildren<QLineEdit*>()) {
            // Neither the address's key nor the signing secret may appear in any edit, typed text
            // or placeholder.
            QVERIFY(!edit->text().contains(QStringLiteral("wecom-key")) && !edit->placeholderText().contains(QStringLiteral("wecom-key")));
            QVERIFY(!edit->text().contains(QStringLiteral("SECsecret")) && !edit->placeholderText().contains(QStringLiteral("SECsecret")));
        }
        QCOMPARE(f.edit("企业微信地址")->placeholderText(), QStringLiteral("http://127.0.0.1/…（已保存）"));
        QCOMPARE(f.edit("钉钉加签密钥")->placeholderText(), QStringLiteral("••••••（已保存）"));
        QCOMPARE(f.child<QTimeEdit>("每日汇总时间")->time(), QTime(21, 30));
        // Saving with the secret fields left empty keeps what was stored, so the file still
        // matches expected.
        f.save();
        QTRY_VERIFY(!f.window);
        QCOMPARE(f.saved_settings(), expected);

        f.open();
        f.check("钉钉启用")->setChecked(false);
        f.click("钉钉清除");
        // Clearing replaces the saved-secret placeholder at once, before any save.
        QVERIFY(f.edit("钉钉加签密钥")->placeholderText() != QStringLiteral("••••••（已保存）"));
        f.save();
        QTRY_VERIFY(!f.window);
        // Clearing drops the whole channel, address included, not just the secret.
        expected.channel(ChannelKind::dingtalk) = {};
        QCOMPARE(f.saved_settings(), expected);
        QVERIFY(f.boxes.texts().isEmpty());
    }

    void refuses_what_cannot_work_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");
        QTest::newRow("enabled without an address") << QString() << "企业微信群机器人已启用，但设置没有填写完整。";
        QTest::newRow("not a web address") << "ftp://127.0.0.1/x" << "企业微信群机器人的地址应以 https:// 或 http:// 开头。";
    }
    void refuses_what_cannot_work() {
        QFETCH(QString, address);
        QFETCH(QString, message);
        Fixture f;
        f.check("企业微信启用")->setChecked(true);
        f.edit("企业微信地址")->setText(address);
        f.save();
        // A refused save shows exactly one box, keeps the window open, writes no file and never
        // calls the saved callback.
        QCOMPARE(f.boxes.texts(), QStringList{message});
        QVERIFY(f.window && f.window->isVisible());
        QVERIFY(!fs::exists(f.alerts_file));
        QCOMPARE(f.saved, 0);
    }

    // A certificate file that is a pipe nobody writes to is refused like any file without a
    // certificate; reading it used to wait for a writer, and held the program with it.
    void a_certificate_pipe_is_refused_without_waiting() {
        Fixture f;
        const fs::path pipe = f.root / "company-ca.pem";
        // A FIFO with no writer: opening it for reading would block, so the check must not read it
        // that way.
        QCOMPARE(::mkfifo(pipe.c_str(), 0600), 0);
        f.check("邮件启用")->setChecked(true);
        // Every other mail field is filled, so the certificate is the only thing wrong.
        for (const auto& [name, text] : {std::pair{"邮件服务器", "127.0.0.1"}, {"邮件用户", "agent@example.com"},
                                         {"邮件授权码", "auth-code"}, {"邮件收件人", "boss@example.com"}})
            f.edit(name)->setText(QString::fromUtf8(text));
        f.edit("邮件证书文件")->setText(QString::fromStdString(pipe.string()));
        f.save();
        QCOMPARE(f.boxes.texts(),
                 QStringList{QStringLiteral("电子邮件的证书文件无法读取或其中没有证书：") + QString::fromStdString(pipe.string())});
        QVERIFY(!fs::exists(f.alerts_file));
    }

    // The test button sends what the fields hold and shows the channel's own answer; the run
    // and the window go on meanwhile.
    void test_button_shows_the_channels_answer_data() {
        QTest::addColumn<QString>("channel");
        // Each entry is objectName=text. Only the first '=' splits, so a value such as an address
        // ending in ?key=x survives whole.
        QTest::addColumn<QStringList>("fields"); // objectName=text
        QTest::addColumn<QString>("shown");
        const QString wecom = QString::fromStdString(g_sim->wecom_url());
        QTest::newRow("wecom") << "企业微信" << QStringList{QStringLiteral("企业微信地址=") + wecom}
                               << "企业微信群机器人：发送成功\nerrcode 0：ok";
        QTest::newRow("wecom wrong key")
            << "企业微信" << QStringList{QStringLiteral("企业微信地址=") + QString::fromStdString(g_sim->url("/cgi-bin/webhook/send?key=x"))}
            << "企业微信群机器人：发送失败\nerrcode 93000：invalid webhook url";
        // Mail goes to the simulator's SMTPS port. The two mail rows differ only in the
        // authorisation code.
        const QString port = QString::number(g_sim->smtps_port());
        const QStringList mail{QStringLiteral("邮件服务器=127.0.0.1"), QStringLiteral("邮件端口=") + port,
                               QStringLiteral("邮件用户=agent@example.com"), QStringLiteral("邮件收件人=boss@example.com")};
        QTest::newRow("mail") << "邮件" << (mail + QStringList{QStringLiteral("邮件授权码=auth-code")})
                              << "电子邮件：发送成功\n250 OK: queued as 1234";
        QTest::newRow("mail wrong code") << "邮件" << (mail + QStringList{QStringLiteral("邮件授权码=wrong")})
                                         << "电子邮件：发送失败\n535 5.7.8 Authentication credentials invalid";
    }
    void test_button_shows_the_channels_answer() {
        QFETCH(QString, channel);
        QFETCH(QStringList, fields);
        QFETCH(QString, shown);
        Fixture f;
        for (const QString& field : fields) {
            const QString name = field.section(QLatin1Char('='), 0, 0), value = field.section(QLatin1Char('='), 1);
            // Spin boxes are tried first because the port is one; every other field is assumed to
            // be a line edit.
            if (auto* port = f.window->findChild<QSpinBox*>(name))
                port->setValue(value.toInt());
            else
                f.window->findChild<QLineEdit*>(name)->setText(value);
        }
        // The button's name is the channel prefix followed by 发送测试消息, for example 邮件发送测试消息.
        auto* button = f.window->findChild<QPushButton*>(channel + QStringLiteral("发送测试消息"));
        QVERIFY(button);
        button->click();
        // Disabled at once and re-enabled only after the answer, so a second test cannot start
        // while one is out. The event loop keeps running meanwhile.
        QVERIFY(!button->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!f.boxes.texts().isEmpty(), 20000);
        // Only the start is compared, since the shown answer may carry more after the server's
        // reply.
        QVERIFY2(f.boxes.texts().constFirst().startsWith(shown), qPrintable(f.boxes.texts().constFirst()));
        QVERIFY(button->isEnabled());
        // A test is not a save.
        QVERIFY(!fs::exists(f.alerts_file));
    }

    // The mail server's own authority: its file chosen in a dialog that is opened, not run, a
    // file that holds no certificate refused on saving, and the test message through a server
    // that authority vouches for going out.
    void mail_certificate_is_chosen_checked_and_used() {
        QTemporaryDir dir;
        // A certificate authority made in its own temporary folder. The simulator's SMTPS server
        // is then switched to a chain it signed.
        const std::optional<alertsim::ThrowawayAuthority> authority = alertsim::make_throwaway_authority(dir.path().toStdString());
        QVERIFY(authority);
        QVERIFY(g_sim->set_knob("smtps_certificate", authority->server_chain));
        const QString certificate = QString::fromStdString(authority->certificate);
        Fixture f;
        f.click("邮件证书选择");
        auto* dialog = f.window->findChild<QFileDialog*>(QStringLiteral("邮件证书选择窗口"));
        // The dialog was opened without a modal loop, so it can be found visible and driven here.
        QVERIFY(dialog && dialog->isVisible());
        dialog->selectFile(certificate);
        // QFileDialog's accept is not public, so the call goes through QDialog; being virtual, it
        // still runs the file dialog's own accept.
        static_cast<QDialog*>(dialog)->accept();
        QCOMPARE(f.edit("邮件证书文件")->text(), certificate);
        f.check("邮件启用")->setChecked(true);
        f.edit("邮件服务器")->setText(QStringLiteral("127.0.0.1"));
        f.child<QSpinBox>("邮件端口")->setValue(g_sim->smtps_port());
        f.edit("邮件用户")->setText(QStringLiteral("agent@example.com"));
        f.edit("邮件授权码")->setText(QStringLiteral("auth-code"));
        f.edit("邮件收件人")->setText(QStringLiteral("boss@example.com"));
        f.click("邮件发送测试消息");
        QTRY_VERIFY_WITH_TIMEOUT(!f.boxes.texts().isEmpty(), 20000);
        // Succeeds only because the courier trusts the chosen authority, not just the simulator's
        // CA file.
        QVERIFY2(f.boxes.texts().constLast().startsWith(QStringLiteral("电子邮件：发送成功")), qPrintable(f.boxes.texts().constLast()));

        const QString missing = certificate + QStringLiteral(".missing");
        f.edit("邮件证书文件")->setText(missing);
        f.save();
        // The last box, since the test message's answer came first.
        QCOMPARE(f.boxes.texts().constLast(), QStringLiteral("电子邮件的证书文件无法读取或其中没有证书：") + missing);
        QVERIFY(!fs::exists(f.alerts_file));
        f.edit("邮件证书文件")->setText(certificate);
        f.save();
        QTRY_VERIFY(!f.window);
        // The path itself is stored, not the certificate's contents.
        QCOMPARE(f.saved_settings().channel(ChannelKind::email).certificate_file, authority->certificate);
        f.open();
        // A certificate path is no secret, so the reopened window shows it as text.
        QCOMPARE(f.edit("邮件证书文件")->text(), certificate);
    }

    // Apprise is offered only where its command is installed; a saved address shows only its
    // scheme, since many services take their token as the host.
    void apprise_only_where_installed() {
        Fixture without("/nonexistent/apprise");
        // With a command that does not exist, neither the address field nor its tab is built.
        QVERIFY(!without.window->findChild<QWidget*>(QStringLiteral("Apprise地址")));
        auto* tabs = without.window->findChild<QTabWidget*>(QStringLiteral("提醒设置选项卡"));
        for (int i = 0; i < tabs->count(); ++i)
            QVERIFY(tabs->tabText(i) != QStringLiteral("Apprise"));
        Fixture with;
        // The positive half can only run where apprise is really installed.
        if (!with.courier.available(ChannelKind::apprise))
            QSKIP("apprise is not installed");
        QVERIFY(with.window->findChild<QWidget*>(QStringLiteral("Apprise地址")));
        with.check("Apprise启用")->setChecked(true);
        with.child<QPlainTextEdit>("Apprise地址")->setPlainText(QStringLiteral("ntfys://my-private-topic\npover://user@TOKEN42"));
        with.save();
        QTRY_VERIFY(!with.window);
        with.open();
        QCOMPARE(with.child<QPlainTextEdit>("Apprise地址")->placeholderText(), QStringLiteral("ntfys://（已保存）\npover://（已保存）"));
    }
};

// With QtWidgets included, QTEST_MAIN builds a QApplication, which the windows need.
QTEST_MAIN(AlertsWindowTests)
#include "alerts_window_tests.moc"
