#pragma once

// Start-up of every command of the tool, before it parses its command line.
namespace base {

// Ignores SIGPIPE, so that writing to a closed stream (an option error with
// standard error closed, a success line into a closed pipe) fails as a
// write instead of killing the process; marks the process non-dumpable, so
// that no core file and no other user's debugger ever sees the password or
// the credentials it holds; and opens /dev/null on each of descriptors 0, 1
// and 2 that the process was started without. Called on the first line of
// main.
void PrepareProcess();

}  // namespace base
