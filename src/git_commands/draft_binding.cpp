#include "git_commands/draft_binding.hpp"
#include "core/ascii.hpp"

#include "git_commands/git_queries.hpp"
#include "git_commands/remote_url.hpp"

namespace qm::git_commands {
namespace fs = std::filesystem;
namespace gr = qm::git_repository;
namespace {

using ascii::strip_trailing_line_breaks;

Status check_base_rules(const std::string& draft, const std::string& base) {
  // A base must be a different branch and must not itself look like a draft, so a draft is never
  // based on another draft.
  if (base == draft || is_draft_branch_name(base)) return fail("INVALID_BASE_BRANCH");
  return ok();
}

}  // namespace

std::string draft_base_key(const std::string& draft) { return "branch." + draft + ".quillmarkBase"; }
std::string draft_origin_key(const std::string& draft) { return "branch." + draft + ".quillmarkOrigin"; }

Status record_draft_base(const fs::path& folder, const std::string& draft, const std::string& base) {
  if (auto checked = check_branch_name(folder, draft); !checked) return checked;
  if (auto checked = check_branch_name(folder, base); !checked) return checked;
  if (auto rules = check_base_rules(draft, base); !rules) return rules;
  // --local writes the repository's own config, not the user's global one.
  auto run = gr::run_git(folder, {"config", "--local", draft_base_key(draft), base});
  if (!run) return fail(run.error());
  if (!run->success) return fail("DRAFT_BASE_CONFIG_FAILED");
  return ok();
}

Result<std::string> draft_base_branch(const gr::RepositoryContext& context, const std::string& draft) {
  if (auto checked = check_branch_name(context.root, draft); !checked) return fail(checked.error());
  auto run = gr::run_git(context.root, {"config", "--local", "--get", draft_base_key(draft)});
  if (!run) return fail(run.error());
  std::string candidate;
  // A missing key makes git exit non-zero; that and an empty value both fall back to origin's
  // default branch.
  if (run->success && !run->stdout_text.empty()) {
    candidate = strip_trailing_line_breaks(run->stdout_text);
  } else {
    auto fallback = gr::origin_default_branch(context);
    if (!fallback) return fail(fallback.error());
    if (!*fallback) return fail("NO_DEFAULT_BRANCH");
    // Recording the fallback pins the base, so later calls keep it even if origin's default branch
    // changes.
    if (auto recorded = record_draft_base(context.root, draft, **fallback); !recorded)
      return fail(recorded.error());
    candidate = **fallback;
  }
  // A recorded value comes from config, which can hold any text, so it passes the same name and
  // base rules it met when written.
  if (auto checked = check_branch_name(context.root, candidate); !checked) return fail(checked.error());
  if (auto rules = check_base_rules(draft, candidate); !rules) return fail(rules.error());
  return candidate;
}

Status record_draft_origin(const fs::path& folder, const std::string& draft,
                           const std::string& fingerprint) {
  auto run = gr::run_git(folder, {"config", "--local", draft_origin_key(draft), fingerprint});
  if (!run) return fail(run.error());
  if (!run->success) return fail("DRAFT_ORIGIN_CONFIG_FAILED");
  return ok();
}

Result<std::string> verify_draft_origin(const gr::RepositoryContext& context, const std::string& draft) {
  auto run = gr::run_git(context.root, {"config", "--local", "--get", draft_origin_key(draft)});
  if (!run) return fail(run.error());
  if (!run->success || run->stdout_text.empty()) return fail("DRAFT_ORIGIN_UNBOUND");
  auto current = origin_fingerprint(context);
  if (!current) return fail(current.error());
  // git prints the value with a trailing line break, which is stripped before comparing.
  if (*current != strip_trailing_line_breaks(run->stdout_text)) return fail("DRAFT_ORIGIN_CHANGED");
  return *current;
}

Status restore_git_config_values(const fs::path& folder, const std::string& key,
                                 const std::vector<std::string>& values) {
  // --unset-all exits non-zero when the key has no value, and then prints nothing on stderr; that
  // silence is how it is told apart below.
  auto unset = gr::run_git(folder, {"config", "--local", "--unset-all", key});
  if (!unset) return fail(unset.error());
  // Nothing to remove is no failure.
  if (!unset->success && !unset->stderr_text.empty()) return fail(gr::git_command_error(*unset));
  for (const auto& value : values) {
    // Adding values one by one keeps their given order and any duplicates; an empty list leaves
    // the key removed.
    auto add = gr::run_git(folder, {"config", "--local", "--add", key, value});
    if (!add) return fail(add.error());
    if (!add->success) return fail(gr::git_command_error(*add));
  }
  return ok();
}

Result<SavedOriginConfig> save_origin_config(const fs::path& folder) {
  SavedOriginConfig saved;
  auto get = gr::run_git(folder, {"remote", "get-url", "origin"});
  if (!get) return fail(get.error());
  // get-url fails when no remote named origin is configured.
  saved.originExisted = get->success;
  auto urls = read_git_config_all(folder, "remote.origin.url");
  if (!urls) return fail(urls.error());
  auto push_urls = read_git_config_all(folder, "remote.origin.pushurl");
  if (!push_urls) return fail(push_urls.error());
  saved.urls = std::move(*urls);
  saved.pushUrls = std::move(*push_urls);
  return saved;
}

Status add_origin_remote(const fs::path& folder, const std::string& url, bool origin_existed) {
  if (!origin_existed) {
    auto add = gr::run_git(folder, {"remote", "add", "origin", url});
    if (!add) return fail(add.error());
    if (!add->success) return fail(gr::git_command_error(*add));
  }
  // Overwriting pushurl as well makes pushes go to url even when origin had other push URLs.
  if (auto set = restore_git_config_values(folder, "remote.origin.url", {url}); !set) return set;
  return restore_git_config_values(folder, "remote.origin.pushurl", {url});
}

Status rollback_origin(const fs::path& folder, const SavedOriginConfig& saved) {
  if (saved.originExisted) {
    if (auto urls = restore_git_config_values(folder, "remote.origin.url", saved.urls); !urls) return urls;
    return restore_git_config_values(folder, "remote.origin.pushurl", saved.pushUrls);
  }
  // Removing the remote drops its whole config section, so the url set since the save goes with
  // it.
  auto remove = gr::run_git(folder, {"remote", "remove", "origin"});
  if (!remove) return fail(remove.error());
  if (!remove->success) return fail(gr::git_command_error(*remove));
  return ok();
}

}  // namespace qm::git_commands
