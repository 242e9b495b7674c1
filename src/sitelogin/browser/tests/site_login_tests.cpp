#include "http/curl_request_runner.h"
#include "http/network.h"
#include "site-sim/simulator.h"
#include "site/hosts.h"
#include "site/listing_refresh.h"
#include "site/session.h"
#include "sitelogin/browser/browser_profile.h"
#include "sitelogin/browser/credential_autofill.h"
#include "sitelogin/browser/jar_bridge.h"
#include "sitelogin/browser/page/page_automation.h"
#include "sitelogin/browser/page/page_script.h"
#include "sitelogin/browser/site_login_window.h"
#include "sitelogin/program/program_desk.h"
#include "store/settings.h"
#include "store/settings_keys.h"
#include "testsupport/message_box_recorder.h"
#include "testsupport/scripted_refresher.h"

#include <QApplication>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>

using namespace sitelogin::browser;

namespace {

namespace keys = store::keys;

// One refresh through the run's refresher, its answer waited for.
site::RefreshOutcome refreshed(site::ListingRefresher& refresher, const std::string& id) {
    std::optional<site::RefreshOutcome> outcome;
    refresher.refresh_listing(id, [&](site::RefreshOutcome answer) { outcome = std::move(answer); });
    (void)QTest::qWaitFor([&] { return outcome.has_value(); }, 10000);
    return outcome.value_or(testsupport::outcome_of("failed", "(no answer)"));
}
// Ten characters: 20 bytes in GBK (30 in UTF-8), the longest password that is saved.
const std::string kLongestPassword = "十个汉字十个汉字十个";
// How long a condition may take to come true on a busy machine; waits end as soon as it does.
constexpr int kPatience = 20000;

QPushButton* button(QWidget* window, const char* name) {
    return window->findChild<QPushButton*>(QString::fromUtf8(name));
}

} // namespace

class SiteLoginTests : public QObject {
    Q_OBJECT
private:
    sitesim::Simulator sim_;
    QTemporaryDir home_;
    std::unique_ptr<store::SettingsFile> settings_;
    std::unique_ptr<http::Network> network_;
    std::unique_ptr<http::CurlRequestRunner> runner_;
    std::unique_ptr<BrowserProfile> profile_;
    std::unique_ptr<JarBridge> bridge_;
    site::SiteHosts hosts_;
    site::SiteSession session_;
    // The program's side of the window, as the browser process has it answered.
    std::unique_ptr<sitelogin::program::ProgramDesk> desk_;
    sitelogin::page::PageAutomation automation_;
    // The test's own view of the page, as the agent sees and types into it.
    sitelogin::page::PageAutomation agent_;

    SiteLoginDeps deps() { return {*desk_, hosts_, *profile_, automation_}; }

    // A profile over `folder` whose cookies are kept in step with the program's jar.
    void start_profile(const std::filesystem::path& folder) {
        bridge_.reset();
        profile_ = std::make_unique<BrowserProfile>(folder);
        bridge_ = std::make_unique<JarBridge>(*profile_, *network_);
    }

    std::filesystem::path data_dir() const { return std::filesystem::path(home_.path().toStdString()) / "data"; }

    // Shows the window on `start` and waits for its first page, past the blank one it starts on.
    std::unique_ptr<SiteLoginWindow> open_window(const std::string& start) {
        session_.set_start_address(start);
        auto window = std::make_unique<SiteLoginWindow>(nullptr, deps());
        bool loaded = false;
        const QMetaObject::Connection watch = connect(
            window->browser()->page(), &QWebEnginePage::loadingChanged, [&loaded](const QWebEngineLoadingInfo& info) {
                loaded = loaded || (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus &&
                                    info.url() != QUrl(QStringLiteral("about:blank")));
            });
        window->show();
        if (!QTest::qWaitFor([&loaded] { return loaded; }, 15000))
            qWarning("the first page did not load");
        disconnect(watch);
        return window;
    }

    void load(SiteLoginWindow& window, const std::string& address) {
        QSignalSpy loaded(window.browser(), &QWebEngineView::loadFinished);
        window.browser()->load(QUrl(QString::fromStdString(address)));
        QVERIFY(loaded.wait(15000));
    }

    std::string page(SiteLoginWindow& window, const QString& script) {
        return sitelogin::page::run_page_script(window.browser()->page(), script, std::chrono::seconds(5))
            .value_or("?");
    }

    std::string box(SiteLoginWindow& window, const char* key) {
        agent_.attach(window.browser());
        return agent_.text_box_value(key);
    }

    void type(SiteLoginWindow& window, const char* key, const std::string& text) {
        agent_.attach(window.browser());
        QVERIFY(agent_.set_text_box_value(key, text));
    }

    // Ticks exactly the listing check boxes with these IDs and un-ticks the others.
    void tick(SiteLoginWindow& window, const QStringList& ids) {
        const QString script = QStringLiteral(
                                   "(() => { const want = %1; "
                                   "for (const b of document.getElementsByName('selectitem')) b.checked = want.includes(b.value); "
                                   "return 'ok'; })()")
                                   .arg(QStringLiteral("['") + ids.join(QStringLiteral("','")) + QStringLiteral("']"));
        QCOMPARE(page(window, script), std::string("ok"));
    }

    std::string saved(const char* key) const { return settings_->read(keys::kSiteSection, key); }

    static std::string contents_of(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // As the agent does it: clicks into each box, clears it and types at a person's pace (a
    // key every 100 ms, several autofill passes for a long password), then presses Enter, and
    // waits for the page titled `answer_title` that the site answers with.
    void sign_in_by_keyboard(SiteLoginWindow& window, const std::string& user, const std::string& password,
                             const char* answer_title) {
        QWidget* keys_go_to = window.browser()->focusProxy();
        QVERIFY(keys_go_to);
        window.activateWindow();
        keys_go_to->setFocus();
        for (const auto& [key, text] : {std::pair{"username", user}, std::pair{"password", password}}) {
            QCOMPARE(page(window, QStringLiteral("(() => { const box = document.getElementById('%1'); box.focus(); "
                                                 "box.select(); return String(document.activeElement === box); })()")
                                      .arg(QLatin1String(key))),
                     std::string("true"));
            QTest::keyClick(keys_go_to, Qt::Key_Delete);
            // Latin letters as keys; Chinese as a person enters it, through an input method
            // that commits each character.
            for (const QChar c : QString::fromStdString(text)) {
                if (c.unicode() < 0x80) {
                    QTest::keyClick(keys_go_to, c.toLatin1(), Qt::NoModifier, 100);
                    continue;
                }
                QTest::qWait(100);
                QInputMethodEvent commit;
                commit.setCommitString(QString(c));
                QApplication::sendEvent(keys_go_to, &commit);
            }
            QTRY_COMPARE_WITH_TIMEOUT(page(window, QStringLiteral("document.getElementById('%1').value").arg(QLatin1String(key))),
                                      text, kPatience);
        }
        QSignalSpy loaded(window.browser(), &QWebEngineView::loadFinished);
        QTest::keyClick(keys_go_to, Qt::Key_Return);
        QVERIFY(loaded.wait(15000));
        QCOMPARE(page(window, QStringLiteral("document.title")), std::string(answer_title));
        // The sign-in check that follows the back office's page has had its answer.
        QTest::qWait(500);
    }

    // Waits until the autofill has looked at the login page `passes` more times, so that what it
    // would do with the boxes as they stand now has been done.
    void wait_for_login_passes(SiteLoginWindow& window, int passes) {
        auto* autofill = window.findChild<CredentialAutofill*>();
        QVERIFY(autofill);
        QSignalSpy spy(autofill, &CredentialAutofill::pass_finished);
        const auto login_passes = [&] {
            return std::ranges::count_if(spy, [](const QList<QVariant>& args) { return args.at(0).toBool(); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(login_passes() >= passes, kPatience);
    }

    std::string sale_page(int number) const {
        return hosts_.sale_listing_page() + "&page=" + std::to_string(number);
    }

    void sign_in_through_the_program() {
        std::string url = sim_.url("/login?username=agent&password=pw");
        runner_->http_request(url);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(sim_.start());
        QVERIFY(home_.isValid());
        std::filesystem::create_directories(data_dir());
        settings_ = std::make_unique<store::SettingsFile>(data_dir() / "pz.ini");
        network_ = std::make_unique<http::Network>(data_dir() / "cookies.txt");
        runner_ = std::make_unique<http::CurlRequestRunner>(*network_);
        desk_ = std::make_unique<sitelogin::program::ProgramDesk>(*runner_, hosts_, session_, *settings_);
        start_profile(data_dir() / "browser");
    }

    void cleanupTestCase() {
        bridge_.reset();
        profile_.reset();
        // The browser's storage is written once more after its profile goes.
        QTest::qWait(500);
        runner_.reset();
        network_.reset();
    }

    void init() {
        QVERIFY(sim_.reset());
        std::filesystem::remove(settings_->path());
        QVERIFY(settings_->write(keys::kSiteSection, keys::kPortalHost, sim_.host()));
        QVERIFY(settings_->write(keys::kSiteSection, keys::kBackofficeHost, sim_.host()));
        hosts_ = site::load_site_hosts(*settings_);
        session_.set_agent_id({});
    }

    void lays_out_and_refuses_to_close() {
        auto window = open_window(hosts_.portal_home());
        QCOMPARE(window->windowTitle(), QStringLiteral("登录提取"));
        for (const char* name : {"按钮我已登录", "按钮提取勾选", "按钮保存提取到", "按钮打开出售", "按钮打开出租", "按钮取消提取"})
            QVERIFY2(button(window.get(), name), name);
        QCOMPARE(window->status_text(0), QStringLiteral("状态栏"));

        // The rule works on the window's outer size, frame included.
        const QSize frame = window->frameGeometry().size() - window->size();
        window->resize(QSize(600, 562) - frame);
        QCOMPARE(window->browser()->geometry(), QRect(1, 48, 590, 462));
        auto* bar = window->findChild<QGroupBox*>(QStringLiteral("分组框1"));
        QCOMPARE(bar->geometry(), QRect(-80, -6, 746, 49));
        window->resize(QSize(1001, 700) - frame);
        QCOMPARE(bar->x(), (991 - 750) / 2);

        window->close();
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QVERIFY(window->isVisible());
        button(window.get(), "按钮取消提取")->click();
        QVERIFY(!window->isVisible());
        QCOMPARE(window->result(), int(QDialog::Rejected));
    }

    void fills_saved_credentials_once_per_opening() {
        QVERIFY(settings_->write(keys::kSiteSection, keys::kUser, "老王"));
        QVERIFY(settings_->write(keys::kSiteSection, keys::kPassword, "旧密码"));
        {
            auto window = open_window(hosts_.portal_home());
            QTRY_COMPARE_WITH_TIMEOUT(box(*window, "1"), std::string("老王"), kPatience);
            QCOMPARE(box(*window, "2"), std::string("旧密码"));

            // Back on the login page later in the same opening: not filled again.
            load(*window, hosts_.portal_home());
            wait_for_login_passes(*window, 2);
            QCOMPARE(box(*window, "1"), std::string());
            QCOMPARE(saved(keys::kUser), std::string("老王"));
            button(window.get(), "按钮取消提取")->click();
        }
        auto again = open_window(hosts_.portal_home());
        QTRY_COMPARE_WITH_TIMEOUT(box(*again, "1"), std::string("老王"), kPatience);
        button(again.get(), "按钮取消提取")->click();
    }

    // The agent types at a person's pace and presses Enter, as on the real site. Only a pair
    // the browser then signed in with is saved; a half-typed password, a failed attempt and a
    // password longer than the file keeps leave the pair saved before, which is also the lock's.
    void saves_the_pair_only_after_it_signed_in() {
        testsupport::MessageBoxRecorder messages;
        QVERIFY(settings_->write(keys::kSiteSection, keys::kUser, "老王"));
        QVERIFY(settings_->write(keys::kSiteSection, keys::kPassword, "旧密码"));
        const std::string before = contents_of(settings_->path());
        QVERIFY(sim_.set_knob("user", "张三"));
        QVERIFY(sim_.set_knob("password", "新密码pw9"));
        const std::string too_long = "abcdefghij0123456789xyz"; // 23 bytes

        auto window = open_window(hosts_.portal_home());
        QTRY_COMPARE_WITH_TIMEOUT(box(*window, "2"), std::string("旧密码"), kPatience);

        // Typed over several passes, then sent: refused by the site.
        sign_in_by_keyboard(*window, "张三", too_long, kLoginPageTitle);
        QVERIFY(contents_of(settings_->path()) == before);
        // A short wrong password, refused too.
        sign_in_by_keyboard(*window, "张三", "错的", kLoginPageTitle);
        QVERIFY(contents_of(settings_->path()) == before);

        // The right pair: saved once the browser is in the back office.
        sign_in_by_keyboard(*window, "张三", "新密码pw9", "经纪人后台");
        QTRY_COMPARE_WITH_TIMEOUT(saved(keys::kUser), std::string("张三"), kPatience);
        QCOMPARE(saved(keys::kPassword), std::string("新密码pw9"));
        struct stat st {};
        QCOMPARE(::stat(settings_->path().c_str(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        button(window.get(), "按钮取消提取")->click();

        // A password of 21 bytes and more is never saved, even when the site takes it.
        const std::string saved_before = contents_of(settings_->path());
        QVERIFY(sim_.set_knob("password", too_long));
        QVERIFY(sim_.sign_out_everywhere());
        auto again = open_window(hosts_.portal_home());
        QTRY_COMPARE_WITH_TIMEOUT(box(*again, "2"), std::string("新密码pw9"), kPatience);
        sign_in_by_keyboard(*again, "张三", too_long, "经纪人后台");
        button(again.get(), "按钮我已登录")->click();
        QVERIFY(contents_of(settings_->path()) == saved_before);
    }

    // Saved credentials go into the site's login page alone: the same page on another host
    // name or another port gets nothing, and what is sent from it is never saved.
    void fills_only_the_site_login_page() {
        testsupport::MessageBoxRecorder messages;
        QVERIFY(settings_->write(keys::kSiteSection, keys::kUser, "老王"));
        QVERIFY(settings_->write(keys::kSiteSection, keys::kPassword, "旧密码"));
        const std::string before = contents_of(settings_->path());
        sitesim::Simulator elsewhere;
        QVERIFY(elsewhere.start());
        const std::string port = sim_.host().substr(sim_.host().find(':'));
        for (const std::string& home : {"http://localhost" + port + "/", elsewhere.url("/")}) {
            auto window = open_window(home);
            load(*window, home);
            QCOMPARE(page(*window, QStringLiteral("document.title")), std::string(kLoginPageTitle));
            // Three passes, each of which would have filled the boxes of the site's own page.
            QSignalSpy passes(window->findChild<CredentialAutofill*>(), &CredentialAutofill::pass_finished);
            QTRY_VERIFY_WITH_TIMEOUT(passes.count() >= 3, kPatience);
            QCOMPARE(box(*window, "1"), std::string());
            QCOMPARE(box(*window, "2"), std::string());
            sign_in_by_keyboard(*window, "张三", "pw", "经纪人后台");
            button(window.get(), "按钮我已登录")->click();
            QVERIFY2(contents_of(settings_->path()) == before, home.c_str());
            // Its session cookie would stand in for the site's in the next tests (cookies know
            // no ports).
            load(*window, home + "logout");
        }
    }

    void signs_in_in_the_browser_and_refreshes_with_its_cookie() {
        testsupport::MessageBoxRecorder messages;
        QVERIFY(settings_->write(keys::kSiteSection, keys::kUser, "agent"));
        QVERIFY(settings_->write(keys::kSiteSection, keys::kPassword, "pw"));
        auto window = open_window(hosts_.portal_home());
        QCOMPARE(page(*window, QStringLiteral("document.title")), std::string(kLoginPageTitle));

        session_.set_agent_id("stale");
        button(window.get(), "按钮我已登录")->click();
        QCOMPARE(messages.texts(), QStringList{QStringLiteral("程序未检测到登录状态")});
        // A read that found nothing keeps the ID known before.
        QCOMPARE(session_.agent_id(), std::string("stale"));
        QVERIFY(window->isVisible());

        QTRY_COMPARE_WITH_TIMEOUT(box(*window, "2"), std::string("pw"), kPatience);
        QCOMPARE(box(*window, "1"), std::string("agent"));
        QSignalSpy loaded(window->browser(), &QWebEngineView::loadFinished);
        page(*window, QStringLiteral("document.forms[0].submit(), 'sent'"));
        QVERIFY(loaded.wait(15000));
        // The browser's session cookie (HttpOnly) reaches the program's jar.
        QTRY_VERIFY_WITH_TIMEOUT(std::ranges::any_of(network_->cookies(), [](const http::Cookie& c) {
                                     return c.name == "agent_session" && c.http_only && c.host_only &&
                                            c.domain == "127.0.0.1";
                                 }),
                                 kPatience);

        messages.clear();
        button(window.get(), "按钮我已登录")->click();
        QCOMPARE(messages.texts(), QStringList{QStringLiteral("登录状态 检测正常！")});
        QCOMPARE(session_.agent_id(), std::string("4321"));
        QVERIFY(!window->isVisible());
        QCOMPARE(window->result(), int(QDialog::Accepted));

        QVERIFY(sim_.clear_requests());
        site::ListingRefresher refresher(*runner_, hosts_, session_);
        QCOMPARE(refreshed(refresher, "10001"), testsupport::outcome_of("succeeded", "刷新成功"));
        const auto requests = sim_.requests();
        QCOMPARE(requests.size(), std::size_t{1});
        QVERIFY(requests.front().header("Cookie").find("agent_session=") != std::string::npos);
    }

    void picks_accumulate_over_pages() {
        // Signed in by the program's own request: the bridge hands the cookie to the browser.
        sign_in_through_the_program();
        auto window = open_window(sale_page(1));
        QPushButton* pick = button(window.get(), "按钮提取勾选");

        tick(*window, {QStringLiteral("10001"), QStringLiteral("10002"), QStringLiteral("10003")});
        pick->click();
        QCOMPARE(window->status_text(1), QStringLiteral("本次累积选择 3 条"));
        QCOMPARE(window->picked_ids(), std::string("10001,10002,10003,"));
        pick->click();
        QCOMPARE(window->status_text(1), QStringLiteral("本次累积选择 3 条"));

        load(*window, sale_page(2));
        tick(*window, {QStringLiteral("10011"), QStringLiteral("10012")});
        pick->click();
        QCOMPARE(window->status_text(1), QStringLiteral("本次累积选择 5 条"));

        load(*window, sale_page(1));
        tick(*window, {QStringLiteral("10001"), QStringLiteral("10003")});
        pick->click();
        QCOMPARE(window->status_text(1), QStringLiteral("本次累积选择 4 条"));
        QCOMPARE(window->picked_ids(), std::string("10001,10003,10011,10012,"));

        button(window.get(), "按钮保存提取到")->click();
        QVERIFY(!window->isVisible());
        QCOMPARE(window->picked_ids(), std::string("10001,10003,10011,10012,"));
    }

    // As after a restart: the jar file holds a session the browser has never seen, and the
    // browser starts only when the window first opens; the jar is handed to it then.
    void a_jar_signed_in_before_the_browser_starts_signs_it_in() {
        bridge_.reset();
        profile_.reset();
        // The old profile's storage is written once more after it goes.
        QTest::qWait(500);
        const sitesim::SessionCookie session = sim_.sign_in();
        http::Cookie c;
        c.domain = "127.0.0.1";
        c.name = session.name;
        c.value = session.value;
        c.http_only = true;
        network_->set_cookie(c);
        start_profile(data_dir() / "browser-after-restart");
        QVERIFY(!profile_->started());
        auto window = open_window(sale_page(1));
        QVERIFY(profile_->started());
        QCOMPARE(page(*window, QStringLiteral("String(document.getElementsByName('selectitem').length > 0)")),
                 std::string("true"));
        button(window.get(), "按钮取消提取")->click();
    }

    void signing_out_in_the_browser_signs_the_program_out() {
        sign_in_through_the_program();
        const auto holds_session = [this] {
            return std::ranges::any_of(network_->cookies(), [](const http::Cookie& c) { return c.name == "agent_session"; });
        };
        QVERIFY(holds_session());
        auto window = open_window(sale_page(1));
        load(*window, sim_.url("/logout"));
        QTRY_VERIFY_WITH_TIMEOUT(!holds_session(), kPatience);
        site::ListingRefresher refresher(*runner_, hosts_, session_);
        QCOMPARE(refreshed(refresher, "10001"), testsupport::outcome_of("signed out", site::kNotSignedIn));
        button(window.get(), "按钮取消提取")->click();
    }

    void opens_the_listing_pages() {
        sign_in_through_the_program();
        auto window = open_window(hosts_.portal_home());
        // Signed in: from the portal home the window goes straight to the sale listings.
        QCOMPARE(window->browser()->url().toString().toStdString(), hosts_.sale_listing_page());
        QSignalSpy loaded(window->browser(), &QWebEngineView::loadFinished);
        button(window.get(), "按钮打开出租")->click();
        QVERIFY(loaded.wait(15000));
        QCOMPARE(window->browser()->url().toString().toStdString(), hosts_.rent_listing_page());
        button(window.get(), "按钮取消提取")->click();
    }

    void a_press_during_another_wait_runs_once_it_ends() {
        testsupport::MessageBoxRecorder messages;
        sign_in_through_the_program();
        QVERIFY(sim_.clear_requests());
        // A slow site: the first activation's check of the sale listing page waits for it.
        QVERIFY(sim_.set_knob("fault_path", "/magent/house/houselist.aspx"));
        QVERIFY(sim_.set_knob("delay_ms", "1500"));
        session_.set_start_address(hosts_.portal_home());
        SiteLoginWindow window(nullptr, deps());

        // The agent signs in quickly and presses "我已登录", twice, while the check still waits;
        // the press comes from a timer, which runs inside that wait.
        bool pressed_during_the_wait = false;
        QTimer agent;
        connect(&agent, &QTimer::timeout, this, [&] {
            const auto requests = sim_.requests();
            const bool asked = std::ranges::any_of(requests, [](const sitesim::RecordedRequest& r) {
                return r.path().ends_with("houselist.aspx");
            });
            if (!asked)
                return;
            agent.stop();
            pressed_during_the_wait = window.browser()->url() == QUrl(QStringLiteral("about:blank"));
            button(&window, "按钮我已登录")->click();
            button(&window, "按钮我已登录")->click();
        });
        agent.start(20);
        window.show();

        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), kPatience);
        QVERIFY(pressed_during_the_wait);
        QCOMPARE(session_.agent_id(), std::string("4321"));
        QCOMPARE(messages.texts(), QStringList{QStringLiteral("登录状态 检测正常！")});
        const auto requests = sim_.requests();
        QCOMPARE(std::ranges::count_if(requests, [](const sitesim::RecordedRequest& r) {
                     return r.path().ends_with("top.aspx");
                 }),
                 1);
    }

    // "保存提取" hands the picks over as they stand; "取消" empties them.
    void a_way_out_hands_over_the_picks_data() {
        QTest::addColumn<QString>("way_out");
        QTest::addColumn<QString>("picked");
        QTest::addColumn<int>("result");
        QTest::newRow("保存提取") << "按钮保存提取到" << "20002," << int(QDialog::Accepted);
        QTest::newRow("取消") << "按钮取消提取" << "" << int(QDialog::Rejected);
    }
    void a_way_out_hands_over_the_picks() {
        QFETCH(QString, way_out);
        QFETCH(QString, picked);
        QFETCH(int, result);
        sign_in_through_the_program();
        auto window = open_window(hosts_.rent_listing_page());
        QCOMPARE(window->browser()->url().toString().toStdString(), hosts_.rent_listing_page());
        tick(*window, {QStringLiteral("20002")});
        button(window.get(), "按钮提取勾选")->click();
        QCOMPARE(window->picked_ids(), std::string("20002,"));
        QSignalSpy finished(window.get(), &QDialog::finished);
        window->findChild<QPushButton*>(way_out)->click();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), result);
        QCOMPARE(QString::fromStdString(window->picked_ids()), picked);
    }
};

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    SiteLoginTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "site_login_tests.moc"
