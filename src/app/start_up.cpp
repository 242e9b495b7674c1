/*
 * Holds the helpers main() uses around start-up: reading the command line, the help, version and
 * refusal texts, and making the data folder owner-only. It also checks that some display is named
 * and adds --no-sandbox for the browser when running as root. PlatformFailureGuard wraps the
 * building of QApplication. While it exists, Qt's messages are held, and if Qt gives up because no
 * display opens, only one plain line is printed. When the guard ends, the held messages pass on in
 * their order. Its state is global because a Qt message handler is a plain function.
 */
#include "app/start_up.h"

#include "common/application.h"
#include "common/paths.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace app {
namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

// The first argument alone decides. For example, "-v --help" gives version, "foo -v" refuses
// "foo", and no arguments keep CommandLine's default action.
CommandLine read_command_line(int argc, char* const* argv) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h")
            line.action = StartAction::help;
        else if (argument == "--version" || argument == "-v")
            line.action = StartAction::version;
        else
            return {StartAction::refuse, argument};
        // The first of several is the one obeyed, as with most programs.
        break;
    }
    return line;
}

std::string help_text(const std::filesystem::path& data) {
    std::ostringstream out;
    out << "Usage: " << common::kExecutableName << " [--help | --version]\n"
        << "\n"
        << common::kDisplayName << " refreshes an estate agent's listings on 搜房网 at the times of the\n"
        << "agent's plans. It is a desktop program: start it from the applications menu,\n"
        << "or with no arguments.\n"
        << "\n"
        << "  -h, --help     show this help and exit\n"
        << "  -v, --version  show the version and exit\n"
        << "\n"
        << "Data folder (plans, settings, cookies, browser profile):\n"
        << "  " << data.string() << "\n"
        << "It is $QICHENG_HOME/data when QICHENG_HOME is set, else data/ beside the program\n"
        << "when that folder exists, else $XDG_DATA_HOME/qicheng/data (by default\n"
        << "~/.local/share/qicheng/data). One program runs per data folder; a second start\n"
        << "shows the first one's window.\n";
    return out.str();
}

// The umask makes everything the program creates from here on owner-only. The returned text names
// what make_owner_only reports having narrowed, or is empty when nothing was.
std::string secure_data_folder(const std::filesystem::path& data) {
    ::umask(S_IRWXG | S_IRWXO);
    std::vector<std::filesystem::path> narrowed = common::make_owner_only(data);
    if (narrowed.empty())
        return {};
    // The folder itself and what lies in it first: the files a person knows by name.
    const auto depth = [](const std::filesystem::path& path) { return std::distance(path.begin(), path.end()); };
    std::ranges::sort(narrowed, [&](const auto& a, const auto& b) {
        return depth(a) != depth(b) ? depth(a) < depth(b) : a < b;
    });
    // A long list says no more than its first few names.
    constexpr std::size_t kNamesShown = 5;
    std::string names;
    for (std::size_t i = 0; i < narrowed.size() && i < kNamesShown; ++i)
        names += (i ? "、" : "") + (narrowed[i].empty() ? std::string("数据文件夹本身") : narrowed[i].string());
    // With 7 narrowed items, the first 5 are named and " 等" follows, while the count still says 7.
    if (narrowed.size() > kNamesShown)
        names += " 等";
    return "数据文件夹中有他人可读的项目，已改为仅本人可读写（共 " + std::to_string(narrowed.size()) +
           " 项）：" + names;
}

std::string version_text() {
    return std::string(common::kExecutableName) + " " + QICHENG_VERSION + "\n";
}

std::string refusal_text(const std::string& argument) {
    const std::string name = common::kExecutableName;
    return name + ": unknown argument '" + argument + "'\nTry '" + name + " --help' for more information.\n";
}

DisplayEnvironment DisplayEnvironment::of_process() {
    return {variable("QT_QPA_PLATFORM"), variable("DISPLAY"), variable("WAYLAND_DISPLAY")};
}

// Only whether some variable is non-empty, not whether a display opens; the guard catches that
// case.
bool display_named(const DisplayEnvironment& environment) {
    return !environment.platform.empty() || !environment.display.empty() || !environment.wayland_display.empty();
}

// With only DISPLAY=":0" set, the line ends "(DISPLAY=:0)". With neither variable set, it ends
// "(DISPLAY and WAYLAND_DISPLAY are not set)". QT_QPA_PLATFORM is not named.
std::string no_display_text(const DisplayEnvironment& environment) {
    std::string text = std::string(common::kExecutableName) + ": " + common::kDisplayName +
                       " needs a desktop session, and no display could be opened";
    std::string named;
    for (const auto& [name, value] : {std::pair{"DISPLAY", &environment.display},
                                      std::pair{"WAYLAND_DISPLAY", &environment.wayland_display}})
        if (!value->empty())
            named += (named.empty() ? "" : ", ") + std::string(name) + "=" + *value;
    return text + " (" + (named.empty() ? "DISPLAY and WAYLAND_DISPLAY are not set" : named) + ")\n";
}

// Only root gets the flag added. For example, uid 0 with "--foo" gives "--foo --no-sandbox". A
// flags string already holding --no-sandbox as a whole word is returned unchanged.
std::string browser_flags_for(unsigned effective_uid, const std::string& flags) {
    if (effective_uid != 0)
        return flags;
    std::istringstream words(flags);
    for (std::string word; words >> word;)
        if (word == "--no-sandbox")
            return flags;
    return flags.empty() ? "--no-sandbox" : flags + " --no-sandbox";
}

void allow_browser_as(unsigned effective_uid) {
    const std::string flags = variable("QTWEBENGINE_CHROMIUM_FLAGS");
    const std::string wanted = browser_flags_for(effective_uid, flags);
    // Unchanged flags mean nothing to set and nothing to say, so the message appears only when the
    // flag was added.
    if (wanted == flags)
        return;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", QByteArray::fromStdString(wanted));
    std::fprintf(stderr, "%s: running as root, so the embedded browser runs without its sandbox (--no-sandbox)\n",
                 common::kExecutableName);
}

namespace {

// The guard's state: a message handler is a plain function, so it lives here.
struct HeldMessage {
    QtMsgType type;
    std::string category, file, function;
    int line;
    QString text;
};

// These are shared by the handler and the guard's constructor and destructor; the mutex guards all
// four.
std::mutex guard_mutex;
QtMessageHandler previous_handler = nullptr;
std::vector<HeldMessage> held_messages;
DisplayEnvironment guarded_environment;

// Empty strings become null pointers again in the rebuilt context. With no previous handler, the
// message is dropped.
void pass_on(const HeldMessage& m) {
    const QMessageLogContext context(m.file.empty() ? nullptr : m.file.c_str(), m.line,
                                     m.function.empty() ? nullptr : m.function.c_str(),
                                     m.category.empty() ? nullptr : m.category.c_str());
    if (previous_handler)
        previous_handler(m.type, context, m.text);
}

// The X11 and Wayland plugins say so before Qt gives up; any other failure (a plugin that is
// not installed, say) keeps Qt's own explanation.
bool display_refused(const std::vector<HeldMessage>& messages) {
    for (const HeldMessage& m : messages)
        if (m.text.contains(QStringLiteral("connect to display"), Qt::CaseInsensitive) ||
            m.text.contains(QStringLiteral("wl_display")))
            return true;
    return false;
}

// Messages short of fatal are only held. A fatal one decides what the user sees and ends the
// process.
void guard_handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const std::lock_guard lock(guard_mutex);
    HeldMessage message{type, context.category ? context.category : "", context.file ? context.file : "",
                        context.function ? context.function : "", context.line, text};
    if (type != QtFatalMsg) {
        held_messages.push_back(std::move(message));
        return;
    }
    // If a plugin reported a refused display, or no display variable is set, the user gets the one
    // plain line. Otherwise, for example with a missing plugin, every held message goes out,
    // followed by the fatal text.
    if (display_refused(held_messages) || !display_named(guarded_environment)) {
        std::fputs(no_display_text(guarded_environment).c_str(), stderr);
    } else {
        for (const HeldMessage& m : held_messages)
            pass_on(m);
        message.type = QtCriticalMsg; // the text, without the abort that follows a fatal one
        pass_on(message);
    }
    std::fflush(stderr);
    // Qt is half-built here: end at once, without running destructors.
    ::_exit(1);
}

} // namespace

// Messages held by an earlier guard are cleared. The handler Qt had before is kept so it can be
// restored.
PlatformFailureGuard::PlatformFailureGuard(const DisplayEnvironment& environment) {
    const std::lock_guard lock(guard_mutex);
    guarded_environment = environment;
    held_messages.clear();
    previous_handler = qInstallMessageHandler(guard_handler);
}

// The old handler goes back and the held messages are taken under the lock. They are then passed
// on after the lock is released, in the order they arrived.
PlatformFailureGuard::~PlatformFailureGuard() {
    std::vector<HeldMessage> messages;
    {
        const std::lock_guard lock(guard_mutex);
        qInstallMessageHandler(previous_handler);
        messages.swap(held_messages);
    }
    for (const HeldMessage& m : messages)
        pass_on(m);
}

} // namespace app
