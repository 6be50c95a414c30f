/*
 * Runs the simulator script as a child process and learns its addresses from the one line it
 * prints on stdout when ready. Start() makes the directory, forks, and reads that line through a
 * pipe under a deadline, then picks the members out of it. The SimProcess owns the directory and
 * the child from the moment each exists, so an early error return cleans up through the
 * destructor.
 */
#include "support/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>

namespace test_support {

namespace {

// The value of a member of the ready line, a flat JSON object: a number or
// a text (with \" and \\ escapes).
std::optional<std::string> Member(std::string_view line, std::string_view key) {
  // Appended piece by piece: "literal" + std::string trips GCC 12's
  // -Wrestrict false positive in optimised builds.
  std::string quoted(1, '"');
  // The opening quote is part of the search text, so "url" does not match inside "plain_url".
  quoted += key;
  quoted += "\":";
  std::size_t pos = line.find(quoted);
  if (pos == std::string_view::npos) return std::nullopt;
  pos += quoted.size();
  while (pos < line.size() && line[pos] == ' ') ++pos;
  std::string value;
  if (pos < line.size() && line[pos] == '"') {
    for (++pos; pos < line.size() && line[pos] != '"'; ++pos) {
      if (line[pos] == '\\' && pos + 1 < line.size()) ++pos;
      value += line[pos];
    }
    return value;
  }
  while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') value += line[pos++];
  // No digits means a value of another kind, such as null or true, which counts as absent.
  if (value.empty()) return std::nullopt;
  return value;
}

// Reads one line from `fd`, waiting at most until `deadline`.
base::Result<std::string> ReadLine(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string line;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // This check also keeps a negative timeout from poll(), which would wait without limit.
    if (left.count() <= 0) return base::Error("the simulator did not get ready in time");
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char c;
    // One byte at a time, so each read() follows a poll() that reported data and nothing after the
    // newline is taken.
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 bytes is the end of the pipe: the last write end has closed.
    if (n <= 0) return base::Error("the simulator ended before it was ready");
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace

std::string SimScriptPath() {
  // An empty variable counts as unset.
  if (const char* source = std::getenv("LTM_SOURCE_DIR"); source != nullptr && source[0] != 0) {
    return std::string(source) + "/tools/device_sim/device_sim.py";
  }
  // This file is tests/support/sim_process.cpp.
  const std::filesystem::path here(__FILE__);
  // Three steps up: from the file to tests/support, to tests, to the root of the tree.
  return (here.parent_path().parent_path().parent_path() / "tools/device_sim/device_sim.py")
      .string();
}

base::Result<std::unique_ptr<SimProcess>> SimProcess::Start(const SimOptions& options) {
  // The constructor is private, which rules out std::make_unique.
  std::unique_ptr<SimProcess> sim(new SimProcess());
  std::string dir_template =
      (std::filesystem::temp_directory_path() / "ltm-device-sim-XXXXXX").string();
  if (mkdtemp(dir_template.data()) == nullptr) {
    return base::Error(std::string("cannot make a temporary directory: ") + std::strerror(errno));
  }
  // mkdtemp() has replaced the X's in place. Set only now, so the destructor removes only a
  // directory made here.
  sim->dir_ = dir_template;

  std::vector<std::string> args = {
      "/usr/bin/python3", SimScriptPath(), "--port",     "0",          "--dir",
      sim->dir_,          "--user",        options.user, "--password", options.password,
      "--cert",           options.cert};
  if (options.plain_port) {
    args.push_back("--plain-port");
    args.push_back("0");
  }
  args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
  // The pointers lead into `args`, which must not change from here on. All strings are built
  // before fork(), so the child only makes plain system calls.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string log_path = sim->dir_ + "/stderr.txt";

  int out[2];
  // With O_CLOEXEC both pipe ends close at execv(); the copy that dup2() puts on stdout does not
  // inherit the flag and stays open.
  if (pipe2(out, O_CLOEXEC) != 0) return base::Error("cannot make a pipe");
  const pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return base::Error("cannot start the simulator");
  }
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    const int err = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) dup2(err, STDERR_FILENO);
    execv(argv[0], argv.data());
    // _exit() skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  // While the parent held a write end, ReadLine() could not see the pipe end when the child dies.
  close(out[1]);
  // Set before waiting, so that a failed start also stops the child.
  sim->pid_ = pid;
  base::Result<std::string> line =
      ReadLine(out[0], std::chrono::steady_clock::now() + std::chrono::seconds(30));
  close(out[0]);
  if (!line.ok()) return line.error();
  const std::optional<std::string> port = Member(*line, "port");
  const std::optional<std::string> ca_file = Member(*line, "ca_file");
  const std::optional<std::string> url = Member(*line, "url");
  if (!port || !ca_file || !url) return base::Error("unexpected ready line: " + *line);
  sim->port_ = std::atoi(port->c_str());
  sim->ca_file_ = *ca_file;
  sim->url_ = *url;
  // The only optional member: without a plain port it stays empty.
  sim->plain_url_ = Member(*line, "plain_url").value_or("");
  return sim;
}

SimProcess::~SimProcess() {
  // pid_ is -1 until fork() succeeds, and kill(-1) would signal every process it may reach.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    // 0 means still running; the child's pid (now reaped) or -1 ends the loop.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Done after the child has ended, so it cannot write here during the removal. The error_code
  // overload reports a failure without throwing from the destructor.
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

std::string SimProcess::host() const { return "127.0.0.1:" + std::to_string(port_); }

// The environment belongs to the whole process, and the 1 replaces a value already set, so the
// latest call wins.
void SimProcess::TrustCa() const { setenv("SSL_CERT_FILE", ca_file_.c_str(), 1); }

}  // namespace test_support
