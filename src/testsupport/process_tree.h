#pragma once
// A process and every process it started, directly or not, read from /proc: what a test or a
// benchmark counts as one program (the program and its browser, the browser's own helpers).

#include <vector>

namespace testsupport {

// `root` first, then its children, theirs, and so on.
std::vector<int> process_tree(int root);

} // namespace testsupport
