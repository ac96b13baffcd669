#include "core/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <map>

#include "core/error.hpp"
#include "core/file_io.hpp"

extern char** environ;

namespace qm::process {
namespace {

// How often a run with a cancel flag looks at it.
constexpr int kCancelPollMs = 50;

// Closes a descriptor once; -1 means nothing to close.
void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

struct Pipe {
  int read = -1, write = -1;
  ~Pipe() {
    close_fd(read);
    close_fd(write);
  }
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
};

// The child's environment: ours, minus the removed names, plus the set ones.
std::vector<std::string> child_environment(const Options& options) {
  std::map<std::string, std::string> vars;
  std::vector<std::string> order;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string name = entry.substr(0, eq);
    if (!vars.count(name)) order.push_back(name);
    vars[name] = entry.substr(eq + 1);
  }
  for (const auto& name : options.env_unset) vars.erase(name);
  for (const auto& [name, value] : options.env_set) {
    if (!vars.count(name)) order.push_back(name);
    vars[name] = value;
  }
  std::vector<std::string> out;
  for (const auto& name : order) {
    auto it = vars.find(name);
    if (it != vars.end()) {
      out.push_back(name + "=" + it->second);
      vars.erase(it);
    }
  }
  return out;
}

std::string env_value(const std::vector<std::string>& env, std::string_view name) {
  for (const auto& entry : env) {
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
        entry[name.size()] == '=')
      return entry.substr(name.size() + 1);
  }
  return {};
}

// Finds the program the way a shell would, but on the CHILD's PATH, so a test
// or caller that changes PATH for the child gets what it asked for.
Result<std::string> locate_program(const std::string& name, const std::vector<std::string>& env) {
  if (name.empty()) return fail(os_error_text(ENOENT));
  if (name.find('/') != std::string::npos) return name;
  std::string path = env_value(env, "PATH");
  if (path.empty()) path = "/usr/local/bin:/usr/bin:/bin";
  int last_error = ENOENT;
  size_t start = 0;
  while (start <= path.size()) {
    size_t colon = path.find(':', start);
    std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      last_error = EACCES;
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return fail(os_error_text(last_error));
}

bool options_free_of_nul(const Options& options) {
  for (const std::string& a : options.argv) {
    if (has_nul(a)) return false;
  }
  for (const auto& [name, value] : options.env_set) {
    if (has_nul(name) || has_nul(value)) return false;
  }
  return !(options.cwd && has_nul(options.cwd->native()));
}

struct Spawned {
  int pid = -1;
  int in = -1, out = -1, err = -1;
};

// Starts the child in its own session. stdin: a pipe when `pipe_stdin`, else
// /dev/null. The error is the system error text of the failure to start,
// including a working folder that cannot be entered.
Result<Spawned> spawn_child(const Options& options, bool pipe_stdin) {
  if (options.argv.empty()) return fail(os_error_text(EINVAL));
  // The system would cut these at a NUL byte: the child would get another
  // value than the caller gave, and the caller would never know.
  if (!options_free_of_nul(options)) return fail(os_error_text(EINVAL));
  std::vector<std::string> env = child_environment(options);
  auto program = locate_program(options.argv[0], env);
  if (!program) return fail(program.error());

  Pipe in, out, err;
  if ((pipe_stdin && !in.open()) || !out.open() || (!options.stderr_to_null && !err.open()))
    return fail(last_os_error());

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  struct Cleanup {
    posix_spawn_file_actions_t* a;
    posix_spawnattr_t* b;
    ~Cleanup() {
      posix_spawn_file_actions_destroy(a);
      posix_spawnattr_destroy(b);
    }
  } cleanup{&actions, &attr};

  if (pipe_stdin)
    posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  if (options.stderr_to_null)
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  else
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
  if (options.cwd) {
    posix_spawn_file_actions_addchdir_np(&actions, options.cwd->c_str());
  }

  // Own session (no controlling terminal, own process group for the kill on
  // timeout); default signal handling and an empty signal mask in the child.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program->c_str(), &actions, &attr, argv.data(), envp.data());
  if (rc != 0) return fail(os_error_text(rc));

  Spawned s;
  s.pid = pid;
  if (pipe_stdin) {
    s.in = std::exchange(in.write, -1);
  }
  s.out = std::exchange(out.read, -1);
  s.err = std::exchange(err.read, -1);
  return s;
}

int wait_for(int pid, int& signal_out) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) {
    signal_out = 0;
    return WEXITSTATUS(status);
  }
  signal_out = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return -1;
}

}  // namespace

// Writes to the child's stdin. A child that exited without reading its input
// must not end this process with SIGPIPE: the signal is blocked in this thread
// for the write, and one it raised is taken off the pending set again.
ssize_t write_without_sigpipe(int fd, std::string_view data) {
  sigset_t pipe_only, old_mask;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t pending_before;
  sigpending(&pending_before);
  const bool was_pending = sigismember(&pending_before, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
  ssize_t put = ::write(fd, data.data(), data.size());
  const int saved = errno;
  if (put < 0 && saved == EPIPE && !was_pending) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  errno = saved;
  return put;
}

Result<Output> run(const Options& options) {
  const bool feed = options.stdin_data.has_value();
  auto spawned = spawn_child(options, feed);
  if (!spawned) return fail(spawned.error());
  Spawned s = *spawned;

  Output result;
  std::string_view pending = feed ? std::string_view(*options.stdin_data) : std::string_view{};
  if (s.in >= 0) {
    ::fcntl(s.in, F_SETFL, ::fcntl(s.in, F_GETFL) | O_NONBLOCK);
    if (pending.empty()) close_fd(s.in);
  }

  const auto started = std::chrono::steady_clock::now();
  char buffer[65536];
  while (s.out >= 0 || s.err >= 0) {
    pollfd fds[3];
    int n = 0;
    int idx_out = -1, idx_err = -1, idx_in = -1;
    if (s.out >= 0) { fds[n] = {s.out, POLLIN, 0}; idx_out = n++; }
    if (s.err >= 0) { fds[n] = {s.err, POLLIN, 0}; idx_err = n++; }
    if (s.in >= 0) { fds[n] = {s.in, POLLOUT, 0}; idx_in = n++; }

    if (options.cancel && options.cancel->load()) {
      result.cancelled = true;
      ::kill(-s.pid, SIGKILL);
      break;
    }
    int wait_ms = options.cancel ? kCancelPollMs : -1;
    if (options.timeout) {
      auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - started);
      auto left = *options.timeout - elapsed;
      if (left.count() <= 0) {
        result.timed_out = true;
        ::kill(-s.pid, SIGKILL);
        break;
      }
      wait_ms = static_cast<int>(std::min<long long>(left.count(), wait_ms < 0 ? INT_MAX : wait_ms));
    }
    int ready = ::poll(fds, n, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) continue;  // the timeout check above handles it

    auto drain = [&](int idx, int& fd, std::string& sink) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got > 0)
        sink.append(buffer, static_cast<size_t>(got));
      else if (got == 0 || (errno != EINTR && errno != EAGAIN))
        close_fd(fd);
    };
    drain(idx_out, s.out, result.stdout_data);
    drain(idx_err, s.err, result.stderr_data);
    if (idx_in >= 0 && (fds[idx_in].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = write_without_sigpipe(s.in, pending);
      if (put > 0) {
        pending.remove_prefix(static_cast<size_t>(put));
        if (pending.empty()) close_fd(s.in);
      } else if (put < 0 && errno != EINTR && errno != EAGAIN) {
        close_fd(s.in);  // the child stopped reading
      }
    }
  }
  close_fd(s.in);
  close_fd(s.out);
  close_fd(s.err);
  // A child that closed its outputs but keeps running still has the time
  // limit (and the cancel flag).
  if ((options.timeout || options.cancel) && !result.timed_out && !result.cancelled) {
    while (true) {
      int status = 0;
      pid_t done = ::waitpid(s.pid, &status, WNOHANG);
      if (done == s.pid) {
        if (WIFEXITED(status)) {
          result.exit_code = WEXITSTATUS(status);
        } else {
          result.exit_code = -1;
          result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        }
        return result;
      }
      if (done < 0 && errno != EINTR) break;
      if (options.cancel && options.cancel->load()) {
        result.cancelled = true;
        ::kill(-s.pid, SIGKILL);
        break;
      }
      if (options.timeout && std::chrono::steady_clock::now() - started >= *options.timeout) {
        result.timed_out = true;
        ::kill(-s.pid, SIGKILL);
        break;
      }
      ::usleep(2000);
    }
  }
  result.exit_code = wait_for(s.pid, result.signal);
  return result;
}

Result<Child> Child::spawn(const Options& options, bool pipe_stdin) {
  auto spawned = spawn_child(options, pipe_stdin);
  if (!spawned) return fail(spawned.error());
  Child child;
  child.pid_ = spawned->pid;
  child.stdin_fd_ = spawned->in;
  child.stdout_fd_ = spawned->out;
  child.stderr_fd_ = spawned->err;
  return child;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      stderr_fd_(std::exchange(other.stderr_fd_, -1)),
      reaped_(std::exchange(other.reaped_, false)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    this->~Child();
    new (this) Child(std::move(other));
  }
  return *this;
}

Child::~Child() {
  close_fd(stdin_fd_);
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
  if (pid_ > 0 && !reaped_) {
    ::kill(-pid_, SIGKILL);
    int sig = 0;
    wait_for(pid_, sig);
  }
}

void Child::close_stdin() { close_fd(stdin_fd_); }

int Child::release_stdout() { return std::exchange(stdout_fd_, -1); }

void Child::kill_group(int sig) {
  if (pid_ > 0 && !reaped_) ::kill(-pid_, sig);
}

int Child::wait() {
  if (pid_ <= 0) return -1;
  if (reaped_) return -1;
  int sig = 0;
  int code = wait_for(pid_, sig);
  reaped_ = true;
  return sig ? -sig : code;
}

Result<bool> process_alive(long long pid) {
  // No process on Linux has an id of 0 or below, and kill() would read such a
  // number (or one above INT_MAX, which wraps negative) as a process group.
  if (pid <= 0 || pid > INT_MAX) return false;
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
  if (errno == EPERM) return true;
  if (errno == ESRCH) return false;
  return fail(last_os_error());
}

}  // namespace qm::process
