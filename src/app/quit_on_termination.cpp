#include "app/quit_on_termination.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace app {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The handler only writes a byte; the event loop hears it on the other end. Both ends are
// non-blocking: a flood of signals fills the socket and is then dropped, one byte is enough.
int g_ends[2] = {-1, -1};

extern "C" void tell_the_loop(int) {
    const int saved = errno;
    const char byte = 1;
    (void)!::write(g_ends[1], &byte, 1);
    errno = saved;
}

} // namespace

QuitOnTermination::QuitOnTermination() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_ends) != 0)
        return;
    heard_ = new QSocketNotifier(g_ends[0], QSocketNotifier::Read, this);
    connect(heard_, &QSocketNotifier::activated, this, [] {
        char bytes[16];
        while (::read(g_ends[0], bytes, sizeof bytes) > 0) {
        }
        // Not quit(): that asks the windows first, and the main window would ask the agent
        // whether to close, which nobody is there to answer.
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = tell_the_loop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

QuitOnTermination::~QuitOnTermination() {
    if (!heard_)
        return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
    delete heard_;
    ::close(g_ends[0]);
    ::close(g_ends[1]);
    g_ends[0] = g_ends[1] = -1;
}

} // namespace app
