#include "common/small_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {
namespace {

// Closes the descriptor on every way out.
class Descriptor final {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

SmallFile unreadable() { return {FileState::Unreadable, {}}; }

} // namespace

SmallFile read_small_file(const std::filesystem::path& file, std::size_t max_bytes) {
    // Without O_NONBLOCK, opening a pipe would wait for a writer that may never come.
    const Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return {errno == ENOENT || errno == ENOTDIR ? FileState::Missing : FileState::Unreadable, {}};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > max_bytes)
        return unreadable();
    SmallFile read{FileState::Read, {}};
    read.bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    // One byte past the limit tells of a file that grew since it was looked at.
    while (read.bytes.size() <= max_bytes) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0)
            return read;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return unreadable();
        read.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return unreadable();
}

} // namespace common
