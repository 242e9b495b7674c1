#include "alerts/certificates.h"

#include "common/small_file.h"

#include <QByteArray>

namespace alerts {

namespace {

// A bundle of every authority a system trusts is a few hundred kilobytes.
constexpr std::size_t kMaxFileBytes = std::size_t{4} << 20;
constexpr std::string_view kPemStart = "-----BEGIN CERTIFICATE-----";

// A DER certificate is one ASN.1 SEQUENCE with a long-form length that covers the whole file.
bool is_der_certificate(const std::string& bytes) {
    if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0x30)
        return false;
    const unsigned length_bytes = static_cast<unsigned char>(bytes[1]) & 0x7f;
    if ((static_cast<unsigned char>(bytes[1]) & 0x80) == 0 || length_bytes == 0 || length_bytes > 3 ||
        bytes.size() < 2 + length_bytes)
        return false;
    std::size_t length = 0;
    for (unsigned i = 0; i < length_bytes; ++i)
        length = length << 8 | static_cast<unsigned char>(bytes[2 + i]);
    return 2 + length_bytes + length == bytes.size();
}

} // namespace

std::optional<std::string> read_certificates(const std::filesystem::path& file) {
    common::SmallFile read = common::read_small_file(file, kMaxFileBytes);
    if (read.state != common::FileState::Read)
        return std::nullopt;
    const std::string& bytes = read.bytes;
    if (bytes.find(kPemStart) != std::string::npos)
        return std::move(read.bytes);
    if (!is_der_certificate(bytes))
        return std::nullopt;
    std::string pem = std::string(kPemStart) + "\n";
    const QByteArray encoded = QByteArray::fromStdString(bytes).toBase64();
    for (qsizetype at = 0; at < encoded.size(); at += 64)
        pem += encoded.mid(at, 64).toStdString() + "\n";
    return pem + "-----END CERTIFICATE-----\n";
}

} // namespace alerts
