#pragma once
// Child processes without a shell: own session, stdin from /dev/null (or the
// given bytes), both output pipes drained together so a chatty child can never
// deadlock us, optional working folder and extra environment.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace qm::process {

struct Options {
  std::vector<std::string> argv;             // argv[0] is looked up on PATH when it has no '/'
  std::optional<std::filesystem::path> cwd;  // working folder of the child
  std::vector<std::pair<std::string, std::string>> env_set;  // added or replaced
  std::vector<std::string> env_unset;                         // removed
  std::optional<std::string> stdin_data;  // fed to stdin, else /dev/null
  std::optional<std::chrono::milliseconds> timeout;  // process group killed when passed
  // Looked at while the child runs (at least every 50 ms): once it reads
  // true the process group is killed and the run ends with `cancelled`.
  const std::atomic<bool>* cancel = nullptr;
  bool stderr_to_null = false;  // discard the child's diagnostics instead of piping them
};

struct Output {
  int exit_code = -1;       // exit status, or -1 when killed by a signal
  int signal = 0;           // terminating signal, 0 if it exited
  bool timed_out = false;
  bool cancelled = false;
  std::string stdout_data;
  std::string stderr_data;
};

// Runs the child to its end. The error is the system error text of a child
// that could not be started ("<message> (os error N)"; ENOENT for a missing
// program).
Result<Output> run(const Options& options);

// A started child that the caller talks to (MCP stdio servers, helpers in tests).
class Child {
 public:
  static Result<Child> spawn(const Options& options, bool pipe_stdin);
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  ~Child();  // kills the process group if still running

  int pid() const { return pid_; }
  int stdin_fd() const { return stdin_fd_; }
  int stdout_fd() const { return stdout_fd_; }
  int stderr_fd() const { return stderr_fd_; }
  void close_stdin();
  // Hands the stdout descriptor to the caller, who closes it (a reader thread
  // that must never have it closed under a blocked read).
  int release_stdout();
  void kill_group(int sig);
  // Waits for the child; returns its exit code (or -signal).
  int wait();

 private:
  Child() = default;
  int pid_ = -1, stdin_fd_ = -1, stdout_fd_ = -1, stderr_fd_ = -1;
  bool reaped_ = false;
};

// write(2) that never raises SIGPIPE in this process: a peer that closed its
// end gives -1 with errno EPIPE instead.
ssize_t write_without_sigpipe(int fd, std::string_view data);

// Is a process with this id running? kill(pid, 0): 0 or EPERM → alive,
// ESRCH → gone; other errors are returned as system error text.
Result<bool> process_alive(long long pid);

}  // namespace qm::process
