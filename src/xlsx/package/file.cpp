#include "xlsx/package/file.h"

#include "base/text.h"
#include "xlsx/package/large_memory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace xlsx {
namespace {

// A file that is not a regular file (a FIFO, a device) has no size to go by,
// and some never end (/dev/zero). A workbook sent through one is far smaller
// than this; past it, reading stops instead of filling the memory.
constexpr size_t kStreamLimit = size_t{256} << 20;

// The system's description of `error_number`, starting in lower case as the
// failure texts show it ("no such file or directory").
std::string Describe(int error_number) {
  char buffer[256];
  std::string text = strerror_r(error_number, buffer, sizeof buffer);
  if (!text.empty()) text[0] = base::AsciiLower(text[0]);
  return text;
}

base::Error Failure(std::string_view operation, const std::string& path, int error_number) {
  std::string text(operation);
  text += ' ';
  text += path;
  text += ": ";
  text += Describe(error_number);
  return base::Error(std::move(text));
}

// Owns a descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const size_t n = path.size();
  std::string out;
  out.reserve(n);
  size_t r = 0;
  size_t dotdot = 0;  // out[:dotdot] cannot be backtracked over
  if (rooted) {
    out += '/';
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/' || (path[r] == '.' && (r + 1 == n || path[r + 1] == '/'))) {
      ++r;  // an empty element or "."
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      if (out.size() > dotdot) {
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out += '/';
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out += '/';
      while (r < n && path[r] != '/') out += path[r++];
    }
  }
  if (out.empty()) return ".";
  return out;
}

base::Result<std::string> ReadWholeFile(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO without writers from waiting; reads
  // block again below, and a FIFO without writers reads as empty.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return Failure("open", path, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return Failure("read", path, errno);
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);

  const bool regular = S_ISREG(info.st_mode);
  std::string bytes;
  size_t used = 0;
  size_t capacity = regular && info.st_size > 0 ? static_cast<size_t>(info.st_size) + 1
                                                : size_t{1} << 16;
  // Huge pages for a large file, asked for before the bytes are first touched.
  bytes.reserve(capacity);
  AdviseHugePages(bytes.data(), bytes.capacity());
  bytes.resize(capacity);
  for (;;) {
    if (used == bytes.size()) {
      if (!regular && used > kStreamLimit) return Failure("read", path, EFBIG);
      size_t grown = used * 2;
      // One byte past the limit shows that a stream goes on beyond it.
      if (!regular && grown >= kStreamLimit) grown = kStreamLimit + 1;
      bytes.resize(grown);
    }
    ssize_t got = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Failure("read", path, errno);
    }
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  bytes.resize(used);
  return bytes;
}

}  // namespace xlsx
