/*
 * Holds three repository command bodies and the command functions that run each one inside
 * with_repository_locks for the given path, plus the failure log. The bodies resolve the
 * repository context themselves and expect the caller to hold the locks; the command functions
 * only turn the text into a path and lock. git_set_author_identity trims and checks before
 * locking, so a rejected author costs neither a lock nor a git run.
 */
#include "git_repository/repository_commands.hpp"

#include <system_error>

#include "core/log.hpp"
#include "core/text.hpp"
#include "git_repository/locks.hpp"
#include "git_repository/repository.hpp"

namespace qm::git_repository {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLogTarget = "app_lib::git_commands";

}  // namespace

ordered_json to_json(const GitAuthorIdentity& identity) {
  ordered_json out;
  out["name"] = identity.name;
  out["email"] = identity.email;
  out["configuredLocally"] = identity.configuredLocally;
  return out;
}

Result<GitTreeSnapshot> head_project_snapshot(const fs::path& projectPath) {
  std::error_code ec;
  // A missing path or a plain file is rejected before any git runs.
  if (!fs::is_directory(projectPath, ec)) return fail("INVALID_PATH");
  auto context = require_repository_context(projectPath);
  if (!context) return fail(context.error());
  auto head = run_git(context->root, {"rev-parse", "HEAD"});
  if (!head) return fail(head.error());
  if (!head->success) return fail(git_command_error(*head));
  // The commit id from rev-parse goes along with the name HEAD; a repository with no commit yet
  // fails at rev-parse with git's own message.
  return read_project_tree_snapshot(*context, "HEAD", head->stdout_text);
}

Result<GitAuthorIdentity> read_author_identity(const fs::path& projectPath) {
  auto context = require_repository_context(projectPath);
  if (!context) return fail(context.error());
  const fs::path& root = context->root;
  auto local_name = read_git_config_scoped(root, "--local", "user.name");
  if (!local_name) return fail(local_name.error());
  auto local_email = read_git_config_scoped(root, "--local", "user.email");
  if (!local_email) return fail(local_email.error());
  auto name = read_git_config(root, "user.name");
  if (!name) return fail(name.error());
  auto email = read_git_config(root, "user.email");
  if (!email) return fail(email.error());

  GitAuthorIdentity identity;
  // Each field prefers its local value and falls back to the effective one from every level. For
  // example, a local name with only a global e-mail fills both texts but leaves configuredLocally
  // false, since that needs both local values.
  identity.name = local_name->value_or(name->value_or(""));
  identity.email = local_email->value_or(email->value_or(""));
  identity.configuredLocally = local_name->has_value() && local_email->has_value();
  return identity;
}

Result<GitAuthorIdentity> write_author_identity(const fs::path& projectPath,
                                                const std::string& name,
                                                const std::string& email) {
  auto context = require_repository_context(projectPath);
  if (!context) return fail(context.error());
  for (const auto& [key, value] : {std::pair{"user.name", &name}, std::pair{"user.email", &email}}) {
    // The value follows its key as a separate argument, so git never reads it
    // as an option.
    auto run = run_git(context->root, {"config", "--local", key, *value});
    if (!run) return fail(run.error());
    if (auto ok = require_git_success(*run); !ok) return fail(ok.error());
  }
  // Built from the inputs, not read back from git.
  return GitAuthorIdentity{name, email, true};
}

Result<GitTreeSnapshot> git_head_project_snapshot(const std::string& projectPath) {
  const fs::path path(projectPath);
  return with_repository_locks(path, [&] { return head_project_snapshot(path); });
}

Result<GitAuthorIdentity> git_get_author_identity(const std::string& projectPath) {
  const fs::path path(projectPath);
  return with_repository_locks(path, [&] { return read_author_identity(path); });
}

Result<GitAuthorIdentity> git_set_author_identity(const std::string& projectPath,
                                                  const std::string& name,
                                                  const std::string& email) {
  // The trimmed texts are both checked and written, so surrounding spaces never reach the
  // configuration.
  const std::string trimmed_name = text::trim(name);
  const std::string trimmed_email = text::trim(email);
  if (trimmed_name.empty() || trimmed_email.empty()) return fail("INVALID_GIT_AUTHOR");
  const fs::path path(projectPath);
  return with_repository_locks(
      path, [&] { return write_author_identity(path, trimmed_name, trimmed_email); });
}

void log_git_failure(std::string_view operation, const std::string& error) {
  log::error(kLogTarget, "Quillmark Git {} failed: {}", operation, error);
}

void log_git_failure(std::string_view operation, const GitCommandResult& result) {
  // A successful result logs nothing; otherwise stderr is preferred and stdout is used when stderr
  // is empty.
  if (result.success) return;
  log::error(kLogTarget, "Quillmark Git {} failed: {}", operation,
             result.stderr_text.empty() ? result.stdout_text : result.stderr_text);
}

}  // namespace qm::git_repository
