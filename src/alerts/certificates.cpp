#include "alerts/certificates.h"

#include <QByteArray>

#include <fstream>

namespace alerts {

namespace {

// A bundle of every authority a system trusts is a few hundred kilobytes.
constexpr std::streamsize kMaxFileBytes = 4 << 20;
constexpr std::string_view kPemStart = "-----BEGIN CERTIFICATE-----";

std::optional<std::string> bytes_of(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(kMaxFileBytes) + 1, '\0');
    in.read(bytes.data(), kMaxFileBytes + 1);
    if (in.bad() || in.gcount() > kMaxFileBytes)
        return std::nullopt;
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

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
    std::optional<std::string> bytes = bytes_of(file);
    if (!bytes)
        return std::nullopt;
    if (bytes->find(kPemStart) != std::string::npos)
        return bytes;
    if (!is_der_certificate(*bytes))
        return std::nullopt;
    std::string pem = std::string(kPemStart) + "\n";
    const QByteArray encoded = QByteArray::fromStdString(*bytes).toBase64();
    for (qsizetype at = 0; at < encoded.size(); at += 64)
        pem += encoded.mid(at, 64).toStdString() + "\n";
    return pem + "-----END CERTIFICATE-----\n";
}

} // namespace alerts
