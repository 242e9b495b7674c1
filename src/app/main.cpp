// The program qicheng (and its demo build qicheng-demo, which differs only in its power-off): shows
// the main window over the data folder and ends when it is closed.

#include "app/program.h"
#include "app/quit_on_termination.h"
#include "app/single_instance.h"
#include "app/start_up.h"
#include "app/system_power_off.h"
#include "common/application.h"
#include "common/clock.h"
#include "common/paths.h"
#include "desktop/autostart.h"
#include "desktop/system_clock_watch.h"
#include "http/curl_global.h"
#include "store/settings.h"
#include "uikit/program_look.h"

#include <QApplication>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

void say(const std::string& text) { std::fputs(text.c_str(), stderr); }

} // namespace

int main(int argc, char* argv[]) {
    // Before any thread exists and before any other curl call (the network's multi handle).
    http::initialise_curl();
    const std::filesystem::path data = common::data_dir();
    switch (const app::CommandLine line = app::read_command_line(argc, argv); line.action) {
    case app::StartAction::help:
        std::fputs(app::help_text(data).c_str(), stdout);
        return 0;
    case app::StartAction::version:
        std::fputs(app::version_text().c_str(), stdout);
        return 0;
    case app::StartAction::refuse:
        say(app::refusal_text(line.refused));
        return 2;
    case app::StartAction::run:
        break;
    }

    const auto display = app::DisplayEnvironment::of_process();
    if (!app::display_named(display)) {
        say(app::no_display_text(display));
        return 1;
    }

    // No shared OpenGL context is asked for here: it would load the GL driver at every start.
    // The embedded browser runs in a process of its own, which sets up the one its views share.
    // The application name is the class of every window (WM_CLASS), which the desktop entry's
    // StartupWMClass names.
    QCoreApplication::setApplicationName(QLatin1String(common::kExecutableName));
    QCoreApplication::setApplicationVersion(QStringLiteral(QICHENG_VERSION));
    // On X11, painting through shared memory has the server answer every repaint with an event,
    // which wakes two threads: the clock in the status bar would wake the program three to four
    // times a second instead of once. The windows are small; a repaint is then a plain write.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    // Qt's own event loop rather than GLib's: every refresh runs through a few passes of it (the
    // site's answer, curl's timer), and GLib's costs a tenth of the refresh's time more. Nothing
    // here needs GLib's loop (the windows are Qt's, input methods and the desktop talk D-Bus).
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    std::optional<app::PlatformFailureGuard> guard(std::in_place, display);
    QApplication application(argc, argv);
    guard.reset();
    uikit::apply_program_look(application);

    // A folder that cannot be made shows up as the database failing to open. What the program
    // makes from here on is its user's alone; what the folder held already is made so before
    // anything in it is read or written, and the log says so once the window exists.
    common::ensure_private_dir(data);
    const std::string narrowed = app::secure_data_folder(data);
    app::SingleInstance instance(data);
    switch (instance.claim()) {
    case app::SingleInstance::Claim::second:
        say(std::string(common::kExecutableName) + ": already running over " + data.string() +
            "; its window was brought to the front\n");
        return 0;
    case app::SingleInstance::Claim::unanswered:
        say(std::string(common::kExecutableName) + ": another " + common::kExecutableName + " holds " +
            data.string() + " but does not answer; end it, or start with QICHENG_HOME set to another folder\n");
        return 1;
    case app::SingleInstance::Claim::first:
    case app::SingleInstance::Claim::unguarded:
        break;
    }

    // The autostart entry follows its setting, also after the program or its folder moved.
    desktop::bring_autostart_in_line(store::SettingsFile(data / "pz.ini"), desktop::AutostartEntry::for_this_program());
    // Before the program's parts exist: the browser's process reads its flags from the
    // environment it is started with.
    app::allow_browser_as(::geteuid());
    common::SystemClock clock;
    // The run's alarms look at the clock again when it was set or the machine woke up.
    const desktop::SystemClockWatch clock_watch(clock);
    app::SystemPowerOff power_off;
    app::Program program(data, {.clock = clock, .power_off = &power_off});
    if (!program.ready())
        return 1;
    if (!narrowed.empty())
        program.log().append(narrowed);
    QObject::connect(&instance, &app::SingleInstance::present_requested, &program.lock(),
                     &mainwin::LockController::present);
    const app::QuitOnTermination quit_on_termination;
    program.window().show();
    return QApplication::exec();
}
