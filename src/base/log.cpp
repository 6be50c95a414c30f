/*
 * Builds stamped log lines and writes text straight to the standard descriptors, with no stdio
 * buffer in between. LogLine reads the clock, formats the line and sends it to standard error;
 * Fatal does the same and then exits. Both streams share one write loop, whose outcome only
 * WriteStdout and WriteStderr report.
 */
#include "base/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace base {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // A signal came before any byte was taken, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return false;
    }
    // If 3 of 10 bytes were taken, the next pass sends the other 7.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::string FormatLogLine(const std::tm& local, std::string_view message) {
  char head[64];
  int n = std::snprintf(head, sizeof head, "%04d/%02d/%02d %02d:%02d:%02d ",
                        local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                        local.tm_hour, local.tm_min, local.tm_sec);
  // A negative count means that formatting failed; the message then goes out without its stamp.
  std::string line(head, n > 0 ? static_cast<size_t>(n) : 0);
  line += message;
  if (message.empty() || message.back() != '\n') line += '\n';
  return line;
}

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

void KeepStandardStreamsOpen() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is `fd` itself, as the lower ones are open.
    int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

bool WriteStdout(std::string_view bytes) { return WriteAll(STDOUT_FILENO, bytes); }
bool WriteStderr(std::string_view bytes) { return WriteAll(STDERR_FILENO, bytes); }

void PrintLine(std::string_view message) {
  std::string line(message);
  line += '\n';
  WriteStdout(line);
}

void LogLine(std::string_view message) {
  WriteStderr(FormatLogLine(LocalNow(), message));
}

void Fatal(std::string_view message) {
  LogLine(message);
  std::_Exit(1);
}

}  // namespace base
