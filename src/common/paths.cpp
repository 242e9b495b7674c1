/*
 * Chooses the data folder from environment variables, the executable's folder and the user's home,
 * and creates or tightens folders so only their owner can use them. data_dir_sources gathers the
 * inputs from the process and data_dir_for applies the order of preference to them, so tests can
 * pass their own. ensure_private_dir creates missing ancestors first; make_owner_only walks a tree
 * through narrow, which leaves symbolic links alone.
 */
#include "common/paths.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace common {
namespace {

namespace fs = std::filesystem;

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string home_of_this_user() {
    if (std::string home = variable("HOME"); !home.empty())
        return home;
    // With $HOME unset or empty, the password entry of the effective user decides; when neither
    // gives a home, the result is empty.
    const passwd* entry = ::getpwuid(::geteuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

fs::path executable_dir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, the empty path makes data_dir_for skip the folder beside the
    // executable.
    return ec ? fs::path() : exe.parent_path();
}

} // namespace

DataDirSources data_dir_sources() {
    return {variable("QICHENG_HOME"), executable_dir(), variable("XDG_DATA_HOME"), home_of_this_user()};
}

fs::path data_dir_for(const DataDirSources& sources) {
    std::error_code ec;
    if (!sources.qicheng_home.empty())
        return fs::absolute(sources.qicheng_home, ec) / "data";
    if (!sources.executable_dir.empty() && fs::is_directory(sources.executable_dir / "data", ec))
        return sources.executable_dir / "data";
    // A relative $XDG_DATA_HOME is invalid and ignored, as the base directory rules say.
    fs::path base = sources.xdg_data_home;
    if (base.empty() || base.is_relative())
        base = fs::path(sources.home.empty() ? "/" : sources.home) / ".local" / "share";
    return base / "qicheng" / "data";
}

fs::path data_dir() { return data_dir_for(data_dir_sources()); }

bool ensure_data_dir() { return ensure_private_dir(data_dir()); }

bool ensure_private_dir(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec))
        return true;
    const fs::path parent = folder.parent_path();
    // The root's parent is itself, so the parent != folder test ends the climb there.
    if (!parent.empty() && parent != folder && !ensure_private_dir(parent))
        return false;
    // EEXIST covers a folder made meanwhile by another process; the second check refuses a
    // non-folder of that name.
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
        return fs::is_directory(folder, ec);
    return false;
}

namespace {

// True when the group's and others' bits were on and are now off.
bool narrow(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || (st.st_mode & 077) == 0)
        return false;
    // The mask 07700 keeps the special and owner bits, so 0755 becomes 0700 and 0604 becomes 0600.
    return ::chmod(path.c_str(), st.st_mode & 07700) == 0;
}

} // namespace

std::vector<fs::path> make_owner_only(const fs::path& folder) {
    std::vector<fs::path> narrowed;
    if (narrow(folder))
        narrowed.emplace_back();
    std::error_code ec;
    // A folder that cannot be read is skipped: what is in it stays as it was.
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (narrow(it->path()))
            narrowed.push_back(it->path().lexically_relative(folder));
    return narrowed;
}

} // namespace common
