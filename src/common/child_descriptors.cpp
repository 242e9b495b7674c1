/*
 * Marks descriptors close-on-exec with one close_range call where the headers offer it, or one
 * fcntl per number otherwise.
 */
#include "common/child_descriptors.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#if __has_include(<linux/close_range.h>)
#include <linux/close_range.h>
#endif

namespace common {

void close_on_exec_from(int first) {
#if defined(SYS_close_range) && defined(CLOSE_RANGE_CLOEXEC)
    if (::syscall(SYS_close_range, first, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
#endif
    // A kernel older than 5.11: each possible number in turn.
    rlimit limit{};
    // Without a finite limit the loop stops below 65536; a finite one is capped at 1048576, and
    // fcntl on a number not open just fails.
    const rlim_t top = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                           ? std::min<rlim_t>(limit.rlim_cur, rlim_t{1} << 20)
                           : rlim_t{1} << 16;
    for (rlim_t fd = static_cast<rlim_t>(first); fd < top; ++fd)
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

} // namespace common
