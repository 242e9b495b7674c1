/*
 * Builds a name stamped with the given moment beside the file and renames the file to it.
 */
#include "common/file_aside.h"

#include "common/text.h"

#include <string>

namespace common {

std::filesystem::path set_file_aside(const std::filesystem::path& file, const LocalTime& at) {
    const std::string stamp = std::to_string(at.year) + two_digits(at.month) + two_digits(at.day) + "-" +
                              two_digits(at.hour) + two_digits(at.minute) + two_digits(at.second);
    std::error_code error;
    std::filesystem::path aside = file;
    aside += ".unreadable-" + stamp;
    // Suffixes run from -2 to -99; an error while checking ends the search at the current name.
    for (int n = 2; std::filesystem::exists(aside, error) && n < 100; ++n) {
        aside = file;
        aside += ".unreadable-" + stamp + "-" + std::to_string(n);
    }
    std::filesystem::rename(file, aside, error);
    return error ? std::filesystem::path() : aside;
}

} // namespace common
