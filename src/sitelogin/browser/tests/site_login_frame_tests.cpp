// The site login window's layout under a real window manager (Xvfb and openbox of the test's
// own): the frame exists only there, and it comes after the window's first resize.

#include "http/curl_request_runner.h"
#include "http/network.h"
#include "site-sim/simulator.h"
#include "site/hosts.h"
#include "site/session.h"
#include "sitelogin/browser/browser_profile.h"
#include "sitelogin/browser/page/page_automation.h"
#include "sitelogin/browser/site_login_window.h"
#include "sitelogin/program/program_desk.h"
#include "store/settings.h"
#include "testsupport/x11_display.h"

#include <QApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include <filesystem>

using namespace sitelogin::browser;

namespace {

// Milliseconds each QTRY wait may take; the waits end as soon as their condition holds.
constexpr int kPatience = 20000;

// The browser and the bar as the layout rule places them for the window's outer size.
QRect browser_for(QSize outer) { return {1, 48, outer.width() - 10, outer.height() - 100}; }
// Mirrors the window's layout rule on the outer size: the browser is 10 narrower than the window
// and the bar is centred over 750. For an outer width of 812, the browser is 802 wide and the
// bar's left edge is (802 - 750) / 2 = 26.
int bar_left_for(QSize outer) { return (outer.width() - 10 - 750) / 2; }

} // namespace

// Builds the simulator, a temporary home, settings, network, runner, profile and desk once, in
// initTestCase, for the test's windows to share.
class SiteLoginFrameTests : public QObject {
    Q_OBJECT
private:
    sitesim::Simulator sim_;
    QTemporaryDir home_;
    std::unique_ptr<store::SettingsFile> settings_;
    std::unique_ptr<http::Network> network_;
    std::unique_ptr<http::CurlRequestRunner> runner_;
    std::unique_ptr<BrowserProfile> profile_;
    site::SiteHosts hosts_;
    site::SiteSession session_;
    std::unique_ptr<sitelogin::program::ProgramDesk> desk_;
    sitelogin::page::PageAutomation automation_;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(sim_.start());
        QVERIFY(home_.isValid());
        const std::filesystem::path data = std::filesystem::path(home_.path().toStdString()) / "data";
        std::filesystem::create_directories(data);
        settings_ = std::make_unique<store::SettingsFile>(data / "pz.ini");
        // Both hosts are the simulator's own host.
        hosts_ = {sim_.host(), sim_.host()};
        network_ = std::make_unique<http::Network>(data / "cookies.txt");
        runner_ = std::make_unique<http::CurlRequestRunner>(*network_);
        profile_ = std::make_unique<BrowserProfile>(data / "browser");
        // Built last, from the runner, hosts, session and settings made above.
        desk_ = std::make_unique<sitelogin::program::ProgramDesk>(*runner_, hosts_, session_, *settings_);
    }

    // Takes the profile down before the runner and network, in the reverse of the order they were
    // made.
    void cleanupTestCase() {
        profile_.reset();
        runner_.reset();
        network_.reset();
    }

    void lays_out_from_the_framed_outer_size() {
        // The window's first page is asked for at this start address.
        session_.set_start_address(hosts_.portal_home());
        SiteLoginWindow window(nullptr, {*desk_, hosts_, *profile_, automation_});
        auto* bar = window.findChild<QGroupBox*>(QStringLiteral("分组框1"));
        window.show();
        // Framed: the outer size is larger than the client area.
        QTRY_VERIFY_WITH_TIMEOUT(window.frameGeometry().height() > window.height(), kPatience);
        // Laid out for the framed outer size, not the client size.
        QTRY_COMPARE_WITH_TIMEOUT(window.browser()->geometry(), browser_for(window.frameGeometry().size()), kPatience);
        QCOMPARE(bar->x(), bar_left_for(window.frameGeometry().size()));

        // Resized by the agent: laid out again, frame included.
        window.resize(700, 480);
        // The window manager may apply the resize later, so the test waits for it.
        QTRY_COMPARE_WITH_TIMEOUT(window.size(), QSize(700, 480), kPatience);
        QTRY_COMPARE_WITH_TIMEOUT(window.browser()->geometry(), browser_for(window.frameGeometry().size()), kPatience);
        QCOMPARE(bar->x(), bar_left_for(window.frameGeometry().size()));
        // The dialog can end only by its buttons; close and Escape are refused.
        window.findChild<QPushButton*>(QStringLiteral("按钮取消提取"))->click();
    }
};

// The display with its window manager must be entered before QApplication is made, so this test
// has its own main.
int main(int argc, char** argv) {
    testsupport::OwnX11Display display(true);
    if (!display.ok()) {
        qCritical("no X server with a window manager (Xvfb and openbox are needed)");
        return 1;
    }
    display.enter();
    // Set before QApplication exists, as Qt requires, for the embedded browser's OpenGL use.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    SiteLoginFrameTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "site_login_frame_tests.moc"
