#pragma once
// Certificates the agent chose to trust for a mail server of the company's own: read from a file
// in PEM (one or more) or DER (one), always handed on as PEM, the one form libcurl takes from
// memory.

#include <filesystem>
#include <optional>
#include <string>

namespace alerts {

// The file's certificates as PEM text; nothing when it cannot be read or holds none.
std::optional<std::string> read_certificates(const std::filesystem::path& file);

} // namespace alerts
