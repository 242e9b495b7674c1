#pragma once
// For a child process between fork and exec: what the program has open stays with the program.

namespace common {

// Marks every descriptor from `first` up close-on-exec, whoever opened it and however (a
// library's socket, a file of the program), so the child's executable starts with only the ones
// below `first`. Marked rather than closed: the process starter still needs its own pipe, which
// is close-on-exec, to tell a failed start. Only async-signal-safe calls: it runs after a fork.
void close_on_exec_from(int first);

} // namespace common
