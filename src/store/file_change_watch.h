#pragma once
// Tells whether one file, or the files SQLite keeps beside it ("-wal", "-journal", "-shm"),
// may have been written since it was last asked. Looking costs one system call that returns at
// once, where asking SQLite whether another program committed costs a read transaction's file
// locks. Every write reaches the watch before the call that wrote returns, so a commit that
// ended before the question is always told.
//
// Linux: inotify on the file's folder. Where the watch cannot be kept (no inotify instance left,
// the folder gone) it answers "maybe" every time, and callers look for themselves.

#include <filesystem>
#include <string>

namespace store {

class FileChangeWatch final {
public:
    FileChangeWatch() = default;
    ~FileChangeWatch();
    FileChangeWatch(const FileChangeWatch&) = delete;
    FileChangeWatch& operator=(const FileChangeWatch&) = delete;

    // Watches `file` and its companions from now on, in place of what was watched before.
    void watch(const std::filesystem::path& file);
    void stop();

    // True when a watched file may have been written since the last call; always true for the
    // first call after watch() and while the watch does not work.
    bool changed_since_asked();

private:
    bool read_events();

    int fd_ = -1;
    std::string name_;  // the watched file's name; its companions begin with it
    bool asked_ = false;
};

} // namespace store
