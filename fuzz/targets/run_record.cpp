// The run's record over any bytes: it is read only when it is exactly what its writer writes
// (and then reads back the same), and otherwise set aside with one line, nothing of it used.
// Input: the file's bytes.

#include "fuzz_target.h"

#include "engine/run_record.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

const std::filesystem::path& scratch_file() {
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("qicheng_fuzz_run_record_" + std::to_string(getpid()) + ".txt");
    return file;
}

} // namespace

QICHENG_FUZZ_TARGET(run_record) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<engine::RunRecord> record = engine::decode_run_record(bytes);
    if (record) {
        FUZZ_CHECK(engine::encode_run_record(*record) == bytes);
        FUZZ_CHECK(engine::decode_run_record(engine::encode_run_record(*record)) == record);
        for (const engine::FiredNode& node : record->fired)
            FUZZ_CHECK(node.at.minute >= 0 && node.at.minute < 24 * 60 && node.at.month >= 1 && node.at.month <= 12);
    }

    std::filesystem::path aside = scratch_file();
    aside += ".unreadable-20240305-080000";
    {
        std::ofstream out(scratch_file(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    int lines = 0;
    const engine::RunRecordFile file(scratch_file(), {2024, 3, 5, 8, 0, 0, 0}, [&](const std::string&) { ++lines; });
    FUZZ_CHECK(lines == (record ? 0 : 1));
    FUZZ_CHECK(std::filesystem::exists(scratch_file()) == record.has_value());
    FUZZ_CHECK(file.at_start() == record.value_or(engine::RunRecord{}));
    std::filesystem::remove(scratch_file());
    std::filesystem::remove(aside);
    return 0;
}
