/*
 * Prepares a temporary data folder and runs the built executable on a given X display, then finds
 * and drives its windows with xdotool. DataFolder::make points both site hosts at the simulator,
 * sets autorun and writes the plans. The DesktopProgram constructor starts the process, then polls
 * for the main window and keeps its ID for click(x, y). The destructor kills the process.
 */
#include "desktop_program.h"

#include "bench_support.h"

#include "site-sim/simulator.h"
#include "site/hosts.h"
#include "store/settings.h"
#include "testsupport/x11_display.h"

#include <QThread>

namespace bench {

bool DataFolder::make(sitesim::Simulator& sim, int plans, const std::string& ids, const std::string& times,
                      bool autorun) {
    std::filesystem::create_directories(data);
    const store::SettingsFile settings(data / "pz.ini");
    // Each step runs only if the ones before it succeeded; both site hosts are the simulator's
    // host.
    return home.isValid() && site::write_site_hosts(settings, {sim.host(), sim.host()}) &&
           settings.write("运行", "autorun", autorun ? "1" : "0") && write_plans(data / "data.db", plans, ids, times);
}

DesktopProgram::DesktopProgram(const QString& display, const DataFolder& folder) : display_(display) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // DISPLAY and the xcb platform put the windows on the benchmark's X server; QICHENG_HOME
    // points the program at the temporary folder.
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QICHENG_HOME"), folder.home.path());
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.start(QStringLiteral(QICHENG_EXECUTABLE), {});
    // A process that did not start within 10 s leaves window_ empty, so shown() is false.
    if (!process_.waitForStarted(10000))
        return;
    // At most 300 polls of 100 ms, i.e. 30 s; the anchored pattern matches only the exact title.
    for (int tries = 0; tries < 300 && window_.isEmpty(); ++tries) {
        QThread::msleep(100);
        window_ = find_window(QStringLiteral("^栖橙$"));
    }
}

DesktopProgram::~DesktopProgram() {
    process_.kill();
    // Waits up to 10 s so the killed process is reaped.
    process_.waitForFinished(10000);
}

QString DesktopProgram::find_window(const QString& title) const {
    const auto found = testsupport::run_xdotool(
        display_, {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title});
    // xdotool prints one window ID per line; the first is taken, and a failed run gives an empty
    // string.
    return found ? found->split(QLatin1Char('\n')).first() : QString();
}

bool DesktopProgram::click(const QString& window, int x, int y) const {
    return testsupport::run_xdotool(display_, {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                               QString::number(x), QString::number(y), QStringLiteral("click"),
                                               QStringLiteral("1")})
        .has_value();
}

bool DesktopProgram::press_keys(const QString& keys) const {
    return testsupport::run_xdotool(display_, {QStringLiteral("key"), keys}).has_value();
}

} // namespace bench
