// qicheng-browser: the site login window of qicheng in a process of its own. The program starts
// it with one end of a socket pair as descriptor 3 ("--channel 3") and tells it the rest over
// that socket; it is not meant to be started by hand.

#include "common/application.h"
#include "sitelogin/browser/browser_side.h"
#include "uikit/program_look.h"

#include <QApplication>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

// The descriptor after "--channel", the only option.
std::optional<int> channel_fd(int argc, char* argv[]) {
    if (argc != 3 || std::strcmp(argv[1], "--channel") != 0)
        return std::nullopt;
    int fd = -1;
    const char* end = argv[2] + std::strlen(argv[2]);
    const auto [at, error] = std::from_chars(argv[2], end, fd);
    if (error != std::errc() || at != end || fd < 0)
        return std::nullopt;
    return fd;
}

} // namespace

int main(int argc, char* argv[]) {
    const std::optional<int> fd = channel_fd(argc, argv);
    if (!fd) {
        std::fputs("qicheng-browser: the site login window of qicheng, which starts it (--channel <fd>)\n", stderr);
        return 2;
    }
    // Qt WebEngine's views share one OpenGL context, asked for before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The program's name, and its windows' class (WM_CLASS, both parts): the desktop shows the
    // login window as one of the program's windows, under the program's entry.
    QCoreApplication::setApplicationName(QLatin1String(common::kExecutableName));
    char name_option[] = "-name";
    std::string name(common::kExecutableName);
    char* qt_argv[] = {argv[0], name_option, name.data(), nullptr};
    int qt_argc = 3;
    QApplication application(qt_argc, qt_argv);
    uikit::apply_program_look(application);
    sitelogin::browser::BrowserSide side(*fd);
    return QApplication::exec();
}
