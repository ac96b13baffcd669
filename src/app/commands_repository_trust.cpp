// Handlers of the repository trust commands: what in a repository would make
// git start a program, trusting it, and the list of trusted repositories that
// Settings shows and withdraws from.
#include <filesystem>
#include <string>

#include "app/handlers.hpp"
#include "core/file_io.hpp"
#include "core/text.hpp"
#include "git_repository/repository_trust.hpp"

namespace qm::app {
namespace {

namespace gr = qm::git_repository;
namespace fs = std::filesystem;

// Builds the reply object in a fixed key order. The repository path and the key are turned into
// text through text::from_utf8_lossy, followed by the trusted flag and one {name, value} object
// per finding in the report's order. A report without findings still carries an empty "findings"
// array.
ordered_json to_json(const gr::RepositoryTrustReport& report) {
  ordered_json out;
  out["repository"] = text::from_utf8_lossy(report.repository.native());
  out["key"] = text::from_utf8_lossy(report.key.native());
  out["trusted"] = report.trusted;
  ordered_json findings = ordered_json::array();
  for (const auto& finding : report.findings) {
    ordered_json item;
    item["name"] = finding.name;
    item["value"] = finding.value;
    findings.push_back(std::move(item));
  }
  out["findings"] = std::move(findings);
  return out;
}

// Checks the projectPath argument. It must be non-empty, contain no NUL byte, be absolute and name
// an existing directory; a filesystem error in is_directory is caught in ec and counts as not a
// directory. The path is returned exactly as given, with no canonicalizing.
Result<fs::path> project_folder(const std::string& path) {
  std::error_code ec;
  if (path.empty() || has_nul(path) || !fs::path(path).is_absolute() || !fs::is_directory(path, ec))
    return fail("INVALID_PATH");
  return fs::path(path);
}

}  // namespace

namespace handlers {

void git_repository_trust_status(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  auto folder = project_folder(*project_path);
  if (!folder) return call.fail_with(folder.error());
  auto report = gr::inspect_repository(*folder);
  // A report that inspect_repository does not produce is answered with null, not an error, so the
  // status command does not fail on such a folder; the report's error text is dropped.
  if (!report) return call.reply_null();
  call.reply(to_json(*report));
}

void git_trust_repository(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  auto folder = project_folder(*project_path);
  if (!folder) return call.fail_with(folder.error());
  auto report = gr::trust_repository(*folder);
  // Unlike the status command, a failed trust attempt passes its error text on to the page.
  if (!report) return call.fail_with(report.error());
  call.reply(to_json(*report));
}

// Takes no arguments and replies with the trusted list converted straight to JSON.
void git_trusted_repositories(Call& call) { call.reply(json(gr::trusted_repositories())); }

void git_withdraw_repository_trust(Call& call) {
  QM_ARG(repository, call.arg<std::string>("repository"));
  // Only emptiness and NUL bytes are checked; unlike projectPath, the string need not be absolute
  // or an existing folder. It goes to withdraw_repository_trust unchanged, and that call's result
  // is the answer.
  if (repository->empty() || has_nul(*repository)) return call.fail_with("INVALID_PATH");
  call.answer(gr::withdraw_repository_trust(*repository));
}

}  // namespace handlers
}  // namespace qm::app
