#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace xlsx {

// Returns the shortest path naming the same file by lexical rules alone:
// repeated separators collapse, "." elements go, ".." removes the element
// before it, a trailing separator goes, and an empty path becomes ".".
std::string CleanPath(std::string_view path);

// Reads the whole file at `path` (already cleaned) into memory. Fails with
// "open P: DESCRIPTION" or "read P: DESCRIPTION", DESCRIPTION being the
// system's lower-case description of the error ("is a directory"). A FIFO is
// read until its writers close it; opening one never waits for a writer. A
// file that is not a regular file fails with "read P: file too large" once it
// gives more than 256 MiB (a device such as /dev/zero never ends).
base::Result<std::string> ReadWholeFile(const std::string& path);

}  // namespace xlsx
