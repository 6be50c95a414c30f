/*
 * Checks path cleaning as pure text work, and whole-file reads against real files, directories and
 * FIFOs made in a temporary directory that each such test creates for itself. Failures are
 * compared as complete strings of operation, path and cause, so a change of wording breaks these
 * tests. Where a read could block or needs fewer rights, it runs beside other work on a second
 * thread or in a forked child, and its outcome comes back through a future or a pipe.
 */
#include "xlsx/package/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "support/workbook_builder.h"

namespace xlsx {
namespace {

// No path here has to exist. In "a/../../x" the first ".." cancels "a" and the second has nothing
// left to remove, so it is kept and gives "../x"; below a root it is dropped instead, so "/../x"
// gives "/x".
TEST(File, CleanPathIsLexical) {
  struct Case {
    const char* name;
    const char* input;
    const char* want;
  } cases[] = {
      {"empty becomes dot", "", "."},
      {"plain", "book.xlsx", "book.xlsx"},
      {"doubled separator", "dir//book.xlsx", "dir/book.xlsx"},
      {"dot elements", "./dir/./book.xlsx", "dir/book.xlsx"},
      {"dot dot removes element", "a/b/../book.xlsx", "a/book.xlsx"},
      {"trailing separator", "dir/sub/", "dir/sub"},
      {"rooted", "//tmp///x/", "/tmp/x"},
      {"dot dot at root stays at root", "/../x", "/x"},
      {"leading dot dot kept", "../../x", "../../x"},
      {"dot dot past start", "a/../../x", "../x"},
      {"all gone", "a/..", "."},
      {"only separators", "///", "/"},
      {"dot", ".", "."},
      {"dots in names", "a/..b/.c", "a/..b/.c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CleanPath(c.input), c.want);
  }
}

TEST(File, ReadsWholeRegularFile) {
  test::TempDir dir;
  std::string bytes(300000, 'x');
  // The zero byte at index 12345 makes the comparison fail if the contents are ever handled as a C
  // string.
  bytes[12345] = '\0';
  std::string path = dir.Write("data", bytes);
  base::Result<std::string> got = ReadWholeFile(path);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, bytes);
}

// A directory can be opened read-only on POSIX systems and refuses only the read, so its text
// starts with "read" while the other two cases fail at "open".
TEST(File, FailureTextsNameOperationPathAndCause) {
  test::TempDir dir;
  std::string file = dir.Write("plain", "x");
  struct Case {
    const char* name;
    std::string path;
    std::string want;
  } cases[] = {
      {"missing", dir.path() + "/missing.xlsx",
       "open " + dir.path() + "/missing.xlsx: no such file or directory"},
      {"directory", dir.path(), "read " + dir.path() + ": is a directory"},
      {"below a file", file + "/x", "open " + file + "/x: not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<std::string> got = ReadWholeFile(c.path);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), c.want);
  }
}

TEST(File, PermissionDenied) {
  test::TempDir dir;
  std::string path = dir.Write("locked", "x");
  // The child may run as another user, who needs search permission on the directory; otherwise the
  // denial would come from there and not from the file's mode of 0.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  // Root reads any file, so the read runs in a child that gives up root.
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(channel[0]);
    // Exit status 2 fails the parent's check below, so a child that is still root is not mistaken
    // for a result.
    if (geteuid() == 0 && setuid(65534) != 0) _exit(2);
    base::Result<std::string> got = ReadWholeFile(path);
    std::string text = got.ok() ? "read succeeded" : got.error().message();
    ssize_t ignored = write(channel[1], text.data(), text.size());
    (void)ignored;
    // _exit skips destructors, so the child's copy of `dir` is not destroyed while the parent
    // still uses the directory.
    _exit(0);
  }
  // The loop below ends when read returns 0, which needs every write end closed, the parent's own
  // included.
  close(channel[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(text, "open " + path + ": permission denied");
}

TEST(File, FifoWithoutWriterDoesNotWait) {
  test::TempDir dir;
  std::string path = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // A blocking read-only open of a FIFO waits for a writer, and none comes here. The future is
  // ready in time only if the open does not wait; the read then meets end of file at once, hence
  // the empty text.
  auto reading = std::async(std::launch::async, [&] { return ReadWholeFile(path); });
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "opening a FIFO without a writer hung";
  base::Result<std::string> got = reading.get();
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, "");
}

TEST(File, FifoIsReadUntilItsWriterCloses) {
  test::TempDir dir;
  std::string path = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // Holding the read end open first lets the writer open without waiting.
  int keep = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(keep, 0);
  // With the writer open before the read starts, a FIFO that is empty for the moment does not
  // count as ended.
  int writer = open(path.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  std::string payload(200000, 'p');
  // The payload is larger than the usual pipe capacity, so writing has to overlap with reading. A
  // write may take only part of the data, and `done` tracks where to go on.
  auto writing = std::async(std::launch::async, [&] {
    size_t done = 0;
    while (done < payload.size()) {
      ssize_t n = write(writer, payload.data() + done, payload.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // This is the only write end, so closing it is what ends the read; `keep` is a read end and
    // does not delay that.
    close(writer);
  });
  base::Result<std::string> got = ReadWholeFile(path);
  writing.get();
  close(keep);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->size(), payload.size());
}

}  // namespace
}  // namespace xlsx
