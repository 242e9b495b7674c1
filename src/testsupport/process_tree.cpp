/*
 * Finds a process's descendants from /proc: parents() reads every process's parent once, and
 * process_tree walks that snapshot breadth first from the root.
 */
#include "testsupport/process_tree.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace testsupport {
namespace {

// The parent of every process, from /proc/<pid>/stat (the field after the name in parentheses,
// which may itself hold blanks and parentheses).
std::vector<std::pair<int, int>> parents() {
    std::vector<std::pair<int, int>> pairs;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        // The last ')' ends the name even when the name holds one: for "12 (a) b) S 3 …" the rest
        // is " S 3 …", giving state S and parent 3.
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 1));
        std::string state;
        int parent = 0;
        if (rest >> state >> parent)
            pairs.emplace_back(std::atoi(name.c_str()), parent);
    }
    return pairs;
}

} // namespace

std::vector<int> process_tree(int root) {
    const std::vector<std::pair<int, int>> all = parents();
    std::vector<int> tree{root};
    // Indexes rather than iterates, since push_back grows tree during the walk; each added pid is
    // scanned in turn, so grandchildren follow children.
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const auto& [pid, parent] : all)
            if (parent == tree[i])
                tree.push_back(pid);
    return tree;
}

} // namespace testsupport
