#pragma once
// The program's own JSON files in the data folder (the alert settings, the outbox, the daily
// summary's counts): each one JSON object, read with one size limit and saved atomically,
// readable and writable by its owner alone.

#include "common/small_file.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>

namespace common {

// The outbox, the largest of them, holds a few hundred alerts: a few tens of kilobytes.
inline constexpr std::size_t kMaxJsonFileBytes = std::size_t{8} << 20;

struct JsonFile {
    FileState state = FileState::Missing;
    // The file's object when it was read; empty otherwise.
    QJsonObject root{};
};

// Text that is not one JSON object is as unreadable as a file that cannot be opened.
JsonFile read_json_file(const std::filesystem::path& file);
// False when the file could not be saved; it is then as it was.
bool save_json_file(const std::filesystem::path& file, const QJsonObject& root, QJsonDocument::JsonFormat format);

} // namespace common
