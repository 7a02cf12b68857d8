#pragma once
// Opening a file for reading only when it is a regular file. The type is checked on the open
// descriptor, and the open itself does not block, so a FIFO or a device never stalls the
// caller and a file swapped for another between check and read is the one checked.

namespace kyrn::file {

// A read-only descriptor of path (blocking again after the check), or -1 when path cannot be
// opened; -2 when it opens but is not a regular file (nothing is left open).
int open_regular_file(const char* path);

} // namespace kyrn::file
