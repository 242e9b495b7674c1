// The page of the run's timing: it shows what the settings file holds, saves what it shows, and
// says when the file would not take it.

#include "engine/run_timing.h"
#include "engine/timing_panel/timing_panel.h"
#include "store/settings.h"

#include <QCheckBox>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <sys/stat.h>

using engine::timing_panel::TimingPanel;

namespace {

struct Controls {
    QSpinBox* keep_alive;
    QCheckBox* resume;
    QSpinBox* random_delay;
};

Controls controls_of(const TimingPanel& panel) {
    return {panel.findChild<QSpinBox*>(QStringLiteral("会话保活分钟")),
            panel.findChild<QCheckBox*>(QStringLiteral("登录后自动继续")),
            panel.findChild<QSpinBox*>(QStringLiteral("随机延迟秒数"))};
}

engine::RunTiming shown(const TimingPanel& panel) {
    const Controls c = controls_of(panel);
    return {c.keep_alive->value(), c.resume->isChecked(), c.random_delay->value()};
}

} // namespace

class TimingPanelTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shows_and_saves_what_the_file_holds() {
        QTemporaryDir dir;
        const store::SettingsFile settings(std::filesystem::path(dir.path().toStdString()) / "pz.ini");
        QVERIFY(settings.write("运行", "keepalive", "45") && settings.write("运行", "randomdelay", "99"));
        TimingPanel panel(&settings);
        QVERIFY(panel.isEnabled());
        QCOMPARE(shown(panel), (engine::RunTiming{45, true, 50}));

        const Controls c = controls_of(panel);
        c.keep_alive->setValue(0);
        c.resume->setChecked(false);
        c.random_delay->setValue(7);
        QVERIFY(panel.save());
        QCOMPARE(engine::read_run_timing(settings), (engine::RunTiming{0, false, 7}));
        QCOMPARE(settings.read("运行", "keepalive"), std::string("0"));

        // Changed by another program meanwhile: shown as the file says when asked.
        QVERIFY(settings.write("运行", "autoresume", "1"));
        panel.show_saved();
        QCOMPARE(shown(panel), (engine::RunTiming{0, true, 7}));

        // A file that would not take it: the caller hears so, and the file stays as it was.
        QVERIFY(::chmod(settings.path().c_str(), 0400) == 0);
        c.keep_alive->setValue(30);
        QVERIFY(!panel.save());
        QCOMPARE(engine::read_run_timing(settings), (engine::RunTiming{0, true, 7}));
    }

    void without_a_settings_file_shows_the_defaults_and_cannot_be_used() {
        TimingPanel panel(nullptr);
        QVERIFY(!panel.isEnabled());
        QCOMPARE(shown(panel), (engine::RunTiming{20, true, 0}));
        QVERIFY(panel.save());
    }
};

QTEST_MAIN(TimingPanelTests)

#include "timing_panel_tests.moc"
