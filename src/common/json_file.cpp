/*
 * Reading goes through the size-limited small-file reader, then Qt's JSON parser; saving
 * serializes the object and hands it to the atomic saver.
 */
#include "common/json_file.h"

#include "common/atomic_file.h"

#include <QByteArray>

namespace common {

JsonFile read_json_file(const std::filesystem::path& file) {
    const SmallFile read = read_small_file(file, kMaxJsonFileBytes);
    if (read.state != FileState::Read)
        return {read.state, {}};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(read.bytes));
    // Valid JSON that is an array still counts as Unreadable, like text that does not parse.
    if (!document.isObject())
        return {FileState::Unreadable, {}};
    return {FileState::Read, document.object()};
}

bool save_json_file(const std::filesystem::path& file, const QJsonObject& root, QJsonDocument::JsonFormat format) {
    const QByteArray bytes = QJsonDocument(root).toJson(format);
    // Never wider than the owner's, whatever the file had before: they hold secrets.
    return save_file_atomically(file, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), 0600,
                                0600);
}

} // namespace common
