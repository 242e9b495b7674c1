#include "store/file_change_watch.h"

#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#endif

namespace store {

FileChangeWatch::~FileChangeWatch() { stop(); }

void FileChangeWatch::stop() {
#ifdef __linux__
    if (fd_ >= 0)
        ::close(fd_);
#endif
    fd_ = -1;
    asked_ = false;
}

void FileChangeWatch::watch(const std::filesystem::path& file) {
    stop();
    name_ = file.filename().string();
#ifdef __linux__
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0)
        return;
    // Writes, and files made, removed or renamed in the folder; the folder's own going ends the
    // watch (IN_IGNORED follows), which then answers "maybe" from there on.
    constexpr std::uint32_t kEvents = IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                      IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (inotify_add_watch(fd_, folder.c_str(), kEvents) < 0)
        stop();
#endif
}

bool FileChangeWatch::changed_since_asked() {
    const bool first = !asked_;
    asked_ = true;
    // Events are read even on the first call, so they do not stand for a change later.
    const bool changed = read_events();
    return first || changed || fd_ < 0;
}

// Reads every event waiting; true when one of them may concern the watched files.
bool FileChangeWatch::read_events() {
#ifdef __linux__
    if (fd_ < 0)
        return true;
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got < 0 && errno != EAGAIN) {
                stop();
                return true;
            }
            return changed;
        }
        for (ssize_t at = 0; at < got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            at += static_cast<ssize_t>(sizeof event + event.len);
            if (event.mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                changed = true;
                if (event.mask & IN_IGNORED) {
                    // The folder went: nothing will be told any more.
                    stop();
                    return true;
                }
                continue;
            }
            // "data.db", "data.db-wal", "data.db-journal", "data.db-shm"; other files of the
            // folder (the settings, the cookie jar) are none of its business.
            if (event.len > 0 && std::strncmp(name, name_.c_str(), name_.size()) == 0)
                changed = true;
        }
    }
#else
    return true;
#endif
}

} // namespace store
