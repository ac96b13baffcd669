/*
 * Registers the program's MCP server with Codex and Windsurf, and provides the file helpers both
 * use. Codex registration first snapshots config.toml with read_optional_file. It then runs `codex
 * mcp get`, `remove` and `add` through run_codex. If the add fails, the snapshot is written back
 * through replace_file_atomically, or the file is deleted when none existed before. Windsurf
 * registration merges a quillmark entry into mcp_config.json and writes it back atomically. The
 * only shared state is the codex time limit, which each run reads.
 */
#include "mcp/external_registration.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "core/error.hpp"
#include "core/file_io.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "mcp/codex_import.hpp"

namespace qm::mcp {
namespace {

namespace fs = std::filesystem;
constexpr const char* kTarget = "app_lib::mcp::external_registration";
// Held as a millisecond count so it can be atomic; 60000 is the one-minute default that
// set_codex_run_limit replaces and that each run reads afresh.
std::atomic<long long> g_codex_limit_ms{60000};

// The outcome of one codex run: not started (the system's message), or ran.
struct CodexRun {
  std::optional<std::string> start_error;
  process::Output output;
  // Only a run that started, did not time out and exited with 0 counts; for `mcp get`, any other
  // outcome means no existing entry is removed.
  bool ok() const { return !start_error && !output.timed_out && output.exit_code == 0; }
};

CodexRun run_codex(std::vector<std::string> args) {
  process::Options options;
  options.argv = {"codex"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.timeout = std::chrono::milliseconds(g_codex_limit_ms.load());
  CodexRun run;
  auto ran = process::run(options);
  if (!ran) {
    // The process layer says "No such file or directory (os error 2)" for a
    // program missing from the search path.
    run.start_error = ran.error() == os_error_text(ENOENT) ? "program not found" : ran.error();
    return run;
  }
  run.output = std::move(*ran);
  // A silent time-out gets a stderr text so process_failure_message reports it instead of an exit
  // code; with the default limit it reads "codex did not finish within 60 s".
  if (run.output.timed_out && run.output.stderr_data.empty())
    run.output.stderr_data = "codex did not finish within " + std::to_string(g_codex_limit_ms.load() / 1000) + " s";
  return run;
}

// Unset variables and values that are not valid UTF-8 both come back empty, so the caller falls
// through to the next variable.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !text::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

std::string forward_slashes(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

}  // namespace

void set_codex_run_limit(std::chrono::milliseconds limit) { g_codex_limit_ms = limit.count(); }

std::string process_failure_message(const std::string& message, const process::Output& run) {
  const std::string err = text::trim(text::from_utf8_lossy(run.stderr_data));
  if (!err.empty()) return message + ": " + err;
  return message + " (exit code " + std::to_string(run.exit_code) + ")";
}

// The raw open lets ENOENT be told apart: a missing file is success with no contents, which
// register_with_codex later takes to mean the file should be deleted on rollback.
Result<std::optional<std::string>> read_optional_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return fail("Could not read " + path.string() + ": " + last_os_error());
  }
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The error text is taken before close, which could change errno.
      std::string e = last_os_error();
      ::close(fd);
      return fail("Could not read " + path.string() + ": " + e);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(out));
}

Status replace_file_atomically(const fs::path& given, const std::string& bytes) {
  std::error_code ec;
  fs::path path = given;
  if (fs::is_symlink(fs::symlink_status(given, ec))) {
    path = fs::weakly_canonical(given, ec);
    if (ec) return fail(os_error_text(ec));
  }
  struct stat st {};
  const bool existed = ::stat(path.c_str(), &st) == 0;
  // The temporary file sits beside the target so the rename stays on one file system; for
  // config.toml it is .config.toml.qm-tmp- plus six characters chosen by mkstemp.
  std::string tmp = (path.parent_path() / ("." + path.filename().string() + ".qm-tmp-XXXXXX")).string();
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return fail(last_os_error());
  auto give_up = [&](std::string error) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(std::move(error));
  };
  // A new file gets 0666 less the umask, e.g. 0644 under umask 022; the umask can only be read by
  // setting it, hence the immediate restore.
  mode_t mode = existed ? (st.st_mode & 07777) : [] {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  if (::fchmod(fd, mode) != 0) return give_up(last_os_error());
  if (Status written = file_io::write_all(fd, bytes); !written) return give_up(written.error());
  // The data reaches the disk before the rename makes it visible under the real name.
  if (::fsync(fd) != 0) return give_up(last_os_error());
  if (::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return fail(last_os_error());
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    std::string e = last_os_error();
    ::unlink(tmp.c_str());
    return fail(e);
  }
  return ok();
}

// The snapshot is taken before any codex command so a failed add can be undone; a read error stops
// here, before anything changes.
Status register_with_codex(const std::string& script, const std::string& project) {
  const fs::path config = default_codex_config_path();
  auto snapshot = read_optional_file(config);
  if (!snapshot) return fail(snapshot.error());

  CodexRun get = run_codex({"mcp", "get", "quillmark"});
  if (get.start_error) return fail("Could not run Codex: " + *get.start_error);
  if (get.ok()) {
    CodexRun removed = run_codex({"mcp", "remove", "quillmark"});
    if (removed.start_error) return fail("Could not remove the existing Codex MCP entry: " + *removed.start_error);
    if (!removed.ok())
      return fail(process_failure_message("Could not remove the existing Codex MCP entry", removed.output));
  }
  CodexRun added = run_codex({"mcp", "add", "quillmark", "--env", "QUILLMARK_PROJECT_PATH=" + project, "--", "node", script});
  if (added.start_error) return fail("Could not add the Quillmark MCP to Codex: " + *added.start_error);
  if (added.ok()) return ok();

  // Rollback: with no file before, whatever codex left is deleted, and an already absent file is
  // fine; otherwise the snapshot is written back. The add's own failure is reported only once the
  // rollback has succeeded.
  if (!*snapshot) {
    if (::unlink(config.c_str()) != 0 && errno != ENOENT)
      return fail("Could not remove " + config.string() + ": " + last_os_error());
  } else if (auto restored = replace_file_atomically(config, **snapshot); !restored) {
    return fail("Could not restore " + config.string() + ": " + restored.error());
  }
  return fail(process_failure_message("Could not add the Quillmark MCP to Codex", added.output));
}

Status register_with_windsurf(const std::string& script, const std::string& project) {
  std::optional<std::string> home = env_text("USERPROFILE");
  if (!home) home = env_text("HOME");
  if (!home) return fail("Could not determine the user home directory for Windsurf");
  const fs::path folder = fs::path(*home) / ".codeium" / "windsurf";
  const fs::path file = folder / "mcp_config.json";
  auto read = read_optional_file(file);
  if (!read) return fail(read.error());
  const std::string content = read->value_or("{}");
  if (!text::is_valid_utf8(content)) return fail("Windsurf config is not valid UTF-8: invalid utf-8 sequence");
  json config = json::object();
  if (!text::trim(content).empty()) {
    try {
      config = json::parse(content);
    } catch (const json::exception& e) {
      return fail(std::string("Invalid Windsurf MCP configuration JSON: ") + e.what());
    }
  }
  // Other keys and servers are kept and only mcpServers.quillmark is replaced; a root or
  // mcpServers that is not an object fails before anything is written.
  if (!config.is_object()) return fail("Windsurf MCP configuration must be a JSON object");
  if (!config.contains("mcpServers")) config["mcpServers"] = json::object();
  if (!config["mcpServers"].is_object()) return fail("Windsurf mcpServers must be a JSON object");
  config["mcpServers"]["quillmark"] = {{"args", {forward_slashes(script)}},
                                       {"command", "node"},
                                       {"env", {{"QUILLMARK_PROJECT_PATH", forward_slashes(project)}}}};
  // Two-space indent, non-ASCII characters kept as they are, and invalid UTF-8 in strings replaced
  // instead of throwing.
  const std::string text = config.dump(2, ' ', false, json::error_handler_t::replace);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("Could not create the Windsurf configuration directory " + folder.string() + ": " + os_error_text(ec));
  if (auto written = replace_file_atomically(file, text); !written)
    return fail("Could not write the Windsurf configuration " + file.string() + ": " + written.error());
  return ok();
}

// A Codex failure does not stop the Windsurf attempt; each failure only becomes a warning under
// kTarget.
void register_external_editors(const std::string& script, const std::string& project) {
  if (auto codex = register_with_codex(script, project); !codex)
    log::warn(kTarget, "Could not register the Quillmark MCP for Codex: {}", codex.error());
  if (auto windsurf = register_with_windsurf(script, project); !windsurf)
    log::warn(kTarget, "Could not register the Quillmark MCP for Windsurf: {}", windsurf.error());
}

}  // namespace qm::mcp
