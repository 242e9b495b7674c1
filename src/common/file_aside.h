#pragma once
// A file of the program's that cannot be read is never emptied or overwritten: it is kept under
// another name, for the agent or a helper to look at, and the program begins a new one.

#include "common/clock.h"

#include <filesystem>

namespace common {

// Renames `file` to "<name>.unreadable-YYYYMMDD-HHMMSS" (the moment `at`; a second one within
// the same second gets "-2", "-3", … and keeps the first). The new path, or an empty one when the
// file could not be renamed.
std::filesystem::path set_file_aside(const std::filesystem::path& file, const LocalTime& at);

} // namespace common
