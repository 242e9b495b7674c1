#pragma once
// Reading one of the program's small files whole. Every file the program reads at once (its
// JSON files, the run record, the settings file, the cookie jar, a certificate, the autostart
// entry) comes through here, so each gets the same answers: read, missing, or unreadable.

#include <cstddef>
#include <filesystem>
#include <string>

namespace common {

enum class FileState {
    Read,
    // Nothing at that path (nor a folder on the way to it).
    Missing,
    // Something is there that cannot be taken as the file: no permission, a read error, not a
    // regular file (a folder, a pipe, a device), or larger than the caller's limit.
    Unreadable,
};

struct SmallFile {
    FileState state = FileState::Missing;
    // The whole file when it was read; empty otherwise.
    std::string bytes{};
};

// A link is followed. A pipe or a device in the file's place is refused without waiting on it.
SmallFile read_small_file(const std::filesystem::path& file, std::size_t max_bytes);

} // namespace common
