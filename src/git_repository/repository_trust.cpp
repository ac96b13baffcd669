/*
 * Decides, without running git, whether a repository can make git start programs of its own
 * choosing, and keeps the list of repositories the user has trusted anyway. inspect_repository
 * finds the git folder the way git looks it up, scans the shared config, the worktree's
 * config.worktree and each include they name for keys that name a program, then lists executable
 * hooks. The trust list is a JSON file in the application data folder, keyed by the canonical
 * common git folder so all worktrees of one repository share one entry. Each read and write of it
 * happens under one in-process mutex.
 */
#include "git_repository/repository_trust.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "core/app_dirs.hpp"
#include "core/ascii.hpp"
#include "core/error.hpp"
#include "core/file_io.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/random_hex.hpp"
#include "core/text.hpp"

namespace qm::git_repository {
namespace fs = std::filesystem;
namespace {

// git stops at ten nested includes; a configuration beyond that or larger
// than this is not read by us either (and is reported).
constexpr int kMaxIncludeDepth = 10;
// 4 << 20 is 4194304 bytes, the cap on each config, .git or commondir file read here.
constexpr std::size_t kMaxConfigBytes = 4u << 20;
// Caps the entries read from a hooks folder, counting . and .. and skipped names too, which bounds
// the work on a very large folder.
constexpr std::size_t kMaxHookEntries = 4096;
constexpr const char* kTrustFileName = "trusted-repositories.json";

bool is_key_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; }

bool exists_no_follow(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_dir(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> read_small_file(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The size is checked before reading and again after, since the file can change in between.
  if (static_cast<std::size_t>(st.st_size) > kMaxConfigBytes) return std::nullopt;
  auto text = file_io::read_file(path);
  if (!text || text->size() > kMaxConfigBytes) return std::nullopt;
  return std::move(*text);
}

std::string first_line(std::string text) {
  const auto end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  return text;
}

// git's own test for a git folder: HEAD, and objects/ and refs/ (in the shared
// folder that "commondir" names, when there is one).
bool looks_like_git_dir(const fs::path& dir) {
  // HEAD is tested without following links, so a link named HEAD counts; a relative commondir is
  // taken from this folder.
  if (!exists_no_follow(dir / "HEAD")) return false;
  fs::path common = dir;
  if (auto named = read_small_file(dir / "commondir")) {
    fs::path p(first_line(*named));
    common = p.is_absolute() ? p : dir / p;
  }
  return is_dir(common / "objects") && is_dir(common / "refs");
}

struct Discovered {
  fs::path git_dir;
  fs::path common_dir;
  std::optional<fs::path> work_tree;
};

// The repository git finds from `start`, looked up as git does: at each folder
// upwards, a ".git" folder, a ".git" file naming the folder ("gitdir: ..."),
// or the folder itself being a bare repository.
std::optional<Discovered> discover(const fs::path& start) {
  std::error_code ec;
  // canonical fails for a start that does not exist, which then means no repository.
  fs::path dir = fs::canonical(start, ec);
  if (ec) return std::nullopt;
  for (;;) {
    const fs::path dot_git = dir / ".git";
    std::optional<fs::path> found;
    // A .git folder that fails the git-folder test is passed over, so the search goes on to the
    // bare-repository test and then upwards.
    if (is_dir(dot_git) && looks_like_git_dir(dot_git)) {
      found = dot_git;
    } else if (is_file(dot_git)) {
      auto text = read_small_file(dot_git);
      if (!text) return std::nullopt;  // git refuses an unreadable .git file
      std::string line = first_line(*text);
      // A .git file that is not a gitdir line, or whose target fails the git-folder test, ends the
      // search instead of moving up a level.
      if (!line.starts_with("gitdir:")) return std::nullopt;
      fs::path p(text::trim(line.substr(7)));
      found = p.is_absolute() ? p : dir / p;
      if (!looks_like_git_dir(*found)) return std::nullopt;
    }
    if (found) {
      Discovered d;
      d.git_dir = fs::weakly_canonical(*found, ec);
      if (ec) d.git_dir = *found;
      d.work_tree = dir;
      // Without commondir the git folder is its own common folder; a linked worktree's commondir
      // leads to the shared one.
      d.common_dir = d.git_dir;
      if (auto named = read_small_file(d.git_dir / "commondir")) {
        fs::path p(first_line(*named));
        d.common_dir = fs::weakly_canonical(p.is_absolute() ? p : d.git_dir / p, ec);
      }
      return d;
    }
    if (looks_like_git_dir(dir)) {
      Discovered d;
      // The folder itself is the git folder, as for a bare repository, so no work tree is
      // recorded.
      d.git_dir = dir;
      d.common_dir = dir;
      if (auto named = read_small_file(dir / "commondir")) {
        fs::path p(first_line(*named));
        d.common_dir = fs::weakly_canonical(p.is_absolute() ? p : dir / p, ec);
      }
      return d;
    }
    if (!dir.has_parent_path() || dir.parent_path() == dir) return std::nullopt;
    dir = dir.parent_path();
  }
}

// ---- configuration keys that name a program --------------------------------

bool parses_as_bool(const std::optional<std::string>& value) {
  // For keys where a boolean switches a feature and any other text is a command. For example,
  // core.fsmonitor=true names no program, but core.fsmonitor=/bin/x does.
  if (!value) return true;  // "key" alone means true
  const std::string v = ascii::lower(text::trim(*value));
  return v.empty() || v == "true" || v == "false" || v == "yes" || v == "no" || v == "on" || v == "off" ||
         v == "1" || v == "0";
}

struct KeyParts {
  std::string section;  // lower case
  std::optional<std::string> subsection;
  std::string name;     // lower case
};

KeyParts split_key(const std::string& key) {
  KeyParts parts;
  const auto first = key.find('.');
  const auto last = key.rfind('.');
  // remote.Origin.URL gives section remote, subsection Origin with its case kept, and name url;
  // a.b.c.d gives subsection b.c.
  parts.section = ascii::lower(key.substr(0, first));
  parts.name = ascii::lower(key.substr(last + 1));
  if (first != last) parts.subsection = key.substr(first + 1, last - first - 1);
  return parts;
}

// Keys whose value git starts as a program (or that let a remote or helper
// program of the repository's choosing run). `pager.<command>`, `core.pager`,
// `core.editor` and `sequence.editor` are overridden by the runner's
// environment anyway, but are reported all the same: they name a program.
bool names_program(const ConfigEntry& entry) {
  const KeyParts k = split_key(entry.key);
  const bool sub = k.subsection.has_value();
  const std::string& s = k.section;
  const std::string& n = k.name;
  if (s == "core" && !sub) {
    if (n == "fsmonitor") return !parses_as_bool(entry.value);
    return n == "hookspath" || n == "sshcommand" || n == "askpass" || n == "gitproxy" || n == "editor" ||
           n == "pager" || n == "alternaterefscommand";
  }
  if (s == "sequence") return !sub && n == "editor";
  if (s == "diff") return sub ? (n == "textconv" || n == "command") : n == "external";
  if (s == "merge") return sub && n == "driver";
  if (s == "mergetool" || s == "difftool") return sub && (n == "cmd" || n == "path");
  if (s == "filter") return sub && (n == "clean" || n == "smudge" || n == "process");
  if (s == "credential") return n == "helper";
  if (s == "gpg") return n == "program" || (sub && *k.subsection == "ssh" && n == "defaultkeycommand");
  if (s == "remote") return sub && (n == "uploadpack" || n == "receivepack" || n == "vcs");
  // protocol.allow and protocol.<name>.allow count unless the value is never, in any letter case.
  if (s == "protocol") return n == "allow" && ascii::lower(text::trim(entry.value.value_or(""))) != "never";
  // pager.<command> splits with the command as the name, so it has no subsection here.
  if (s == "pager") return sub == false && !parses_as_bool(entry.value);
  if (s == "trailer") return sub && (n == "command" || n == "cmd");
  // Only an update value starting with ! is a shell command.
  if (s == "submodule") return sub && n == "update" && text::trim(entry.value.value_or("")).starts_with("!");
  if (s == "interactive") return !sub && n == "difffilter";
  return false;
}

bool is_include(const ConfigEntry& entry) {
  const KeyParts k = split_key(entry.key);
  if (k.name != "path") return false;
  return (k.section == "include" && !k.subsection) || (k.section == "includeif" && k.subsection);
}

fs::path expand_user_path(const std::string& value, const fs::path& relative_to) {
  // Only ~ and ~/ are expanded; any other relative path is taken from relative_to, which is the
  // including file's folder for includes.
  if (value == "~") return app_dirs::home_dir();
  if (value.starts_with("~/")) return app_dirs::home_dir() / value.substr(2);
  fs::path p(value);
  return p.is_absolute() ? p : relative_to / p;
}

struct ConfigScan {
  std::vector<TrustFinding> findings;
  std::optional<std::string> hooks_path;  // last core.hooksPath seen
};

void add_finding(std::vector<TrustFinding>& findings, TrustFinding finding) {
  // Findings equal in both name and value are dropped, so a key repeated through includes is
  // reported once.
  for (const auto& f : findings)
    if (f.name == finding.name && f.value == finding.value) return;
  findings.push_back(std::move(finding));
}

void scan_config_file(const fs::path& file, int depth, ConfigScan& scan) {
  if (!exists_no_follow(file)) return;  // git ignores a missing config or include
  // Reported rather than read, so a deep include chain is never silently passed over; the
  // finding's value is the file that was not read.
  if (depth > kMaxIncludeDepth) {
    add_finding(scan.findings, {"include.path", text::from_utf8_lossy(file.native())});
    return;
  }
  auto text = read_small_file(file);
  if (!text) {
    // Too large, not a regular file, unreadable or, below, unparseable: each case is reported as
    // config with the file's path.
    add_finding(scan.findings, {"config", text::from_utf8_lossy(file.native())});
    return;
  }
  auto entries = parse_git_config(*text);
  if (!entries) {
    add_finding(scan.findings, {"config", text::from_utf8_lossy(file.native())});
    return;
  }
  for (const auto& entry : *entries) {
    if (is_include(entry)) {
      // Conditions are not evaluated: every included file is read.
      if (entry.value && !entry.value->empty())
        scan_config_file(expand_user_path(*entry.value, file.parent_path()), depth + 1, scan);
      continue;
    }
    if (!names_program(entry)) continue;
    const KeyParts k = split_key(entry.key);
    // The scan is shared across files, so the last hooksPath of the last file scanned wins;
    // inspect_repository scans config.worktree after config.
    if (k.section == "core" && k.name == "hookspath" && !k.subsection) scan.hooks_path = entry.value.value_or("");
    // The key is reported as spelled in the file.
    add_finding(scan.findings, {text::from_utf8_lossy(entry.written), text::from_utf8_lossy(entry.value.value_or(""))});
  }
}

// Executable entries of the hooks folder that git could run (a ".sample"
// never runs). Links are followed, as git follows them.
void scan_hooks(const fs::path& dir, std::vector<TrustFinding>& findings) {
  DIR* handle = ::opendir(dir.c_str());
  if (handle == nullptr) return;
  std::vector<std::string> names;
  std::size_t seen = 0;
  while (dirent* entry = ::readdir(handle)) {
    // The count includes skipped entries, so at most kMaxHookEntries entries are looked at.
    if (++seen > kMaxHookEntries) break;
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name.ends_with(".sample")) continue;
    struct stat st {};
    if (::stat((dir / name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) continue;
    names.push_back(name);
  }
  ::closedir(handle);
  // Sorted so findings come out in a fixed order whatever order readdir gives.
  std::sort(names.begin(), names.end());
  for (const auto& name : names)
    add_finding(findings, {"hook " + text::from_utf8_lossy(name), text::from_utf8_lossy((dir / name).native())});
}

// ---- the kept list ------------------------------------------------------------

std::mutex& store_mutex() {
  // Function-local static, made on first use; it orders the load, change and save of the list
  // within this process only.
  static std::mutex mutex;
  return mutex;
}

fs::path trust_file() { return app_dirs::data_dir() / kTrustFileName; }

std::vector<std::string> load_trusted() {
  std::vector<std::string> keys;
  auto text = file_io::read_file(trust_file());
  // A missing or unreadable file gives an empty list without a warning; a readable but malformed
  // one gives an empty list with a warning.
  if (!text) return keys;
  json parsed = json::parse(*text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("repositories") ||
      !parsed["repositories"].is_array()) {
    log::warn("app_lib::git_repository", "ignoring an unreadable {}", kTrustFileName);
    return keys;
  }
  for (const auto& item : parsed["repositories"])
    if (item.is_string()) keys.push_back(item.get<std::string>());
  return keys;
}

Status save_trusted(const std::vector<std::string>& keys) {
  const fs::path dir = app_dirs::data_dir();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(os_error_text(ec));
  ordered_json doc;
  doc["repositories"] = keys;
  // The replace handler puts a replacement character for invalid UTF-8 in a key instead of making
  // dump throw.
  const std::string bytes = doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  // The temporary file sits in the same folder so the rename below replaces the list in one step;
  // O_EXCL with O_NOFOLLOW refuses an existing name or a link there.
  const fs::path tmp = dir / (std::string(".") + kTrustFileName + "." + random_hex(8) + ".tmp");
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(os_error_text(errno));
  Status written = file_io::write_all(fd, bytes);
  // fsync comes before the rename so the renamed file already holds every byte.
  if (written && ::fsync(fd) != 0) written = fail(os_error_text(errno));
  ::close(fd);
  if (written && ::rename(tmp.c_str(), trust_file().c_str()) != 0) written = fail(os_error_text(errno));
  // On any failure the temporary file is removed and the old list stays as it was.
  if (!written) ::unlink(tmp.c_str());
  return written;
}

std::string key_text(const fs::path& key) { return text::from_utf8_lossy(key.native()); }

}  // namespace

Result<std::vector<ConfigEntry>> parse_git_config(std::string_view text) {
  std::size_t pos = 0;
  if (text.starts_with("\xEF\xBB\xBF")) pos = 3;
  bool eof = false;
  // git reads "\r\n" as one line feed, and the end of the text as a line feed.
  auto next = [&]() -> char {
    if (pos >= text.size()) {
      // At the end, next keeps returning a line feed with eof set, so every loop below ends on a
      // line feed.
      eof = true;
      return '\n';
    }
    char c = text[pos++];
    if (c == '\r' && pos < text.size() && text[pos] == '\n') c = text[pos++];
    return c;
  };
  auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  const auto bad = [] { return fail("INVALID_GIT_CONFIG"); };

  std::vector<ConfigEntry> entries;
  std::string section, section_written;
  for (;;) {
    char c = next();
    if (eof) return entries;
    // Blank lines and leading whitespace are skipped.
    if (c == '\n' || is_space(c)) continue;
    if (c == '#' || c == ';') {
      while (!eof && c != '\n') c = next();
      continue;
    }
    // In a section header, letters, digits, - and . are lowercased. Whitespace starts a quoted
    // subsection whose case is kept, where a backslash takes the next character as it is, and ]
    // must follow the closing quote directly. For example, [Remote "Origin"] gives remote.Origin.
    if (c == '[') {
      section.clear();
      section_written.clear();
      for (;;) {
        c = next();
        if (eof) return bad();
        if (c == ']') break;
        if (is_space(c)) {
          do {
            c = next();
            if (c == '\n') return bad();
          } while (is_space(c));
          if (c != '"') return bad();
          section += '.';
          section_written += '.';
          for (;;) {
            c = next();
            if (c == '\n') return bad();
            if (c == '"') break;
            if (c == '\\') {
              c = next();
              if (c == '\n') return bad();
            }
            section += c;
            section_written += c;
          }
          if (next() != ']') return bad();
          break;
        }
        if (!is_key_char(c) && c != '.') return bad();
        section += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        section_written += c;
      }
      continue;
    }
    // A key needs a section before it and must start with a letter. It continues over letters,
    // digits and -, lowercased in key and kept as spelled in written.
    if (!std::isalpha(static_cast<unsigned char>(c)) || section.empty()) return bad();
    std::string name(1, static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    std::string name_written(1, c);
    for (;;) {
      c = next();
      if (eof || !is_key_char(c)) break;
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      name_written += c;
    }
    while (c == ' ' || c == '\t') c = next();
    // A key with no = keeps no value, which git reads as true.
    ConfigEntry entry{section + "." + name, section_written + "." + name_written, std::nullopt};
    if (c != '\n') {
      if (c != '=') return bad();
      std::string value;
      bool quote = false, comment = false;
      std::size_t spaces = 0;
      for (;;) {
        c = next();
        if (c == '\n') {
          if (quote) return bad();
          break;
        }
        if (comment) continue;
        // Unquoted whitespace is held back as a count and written only when another character
        // follows, so leading and trailing runs vanish. For example, a = x  "y z" ;c gives x  y z.
        if (is_space(c) && !quote) {
          if (!value.empty()) ++spaces;
          continue;
        }
        if (!quote && (c == ';' || c == '#')) {
          comment = true;
          continue;
        }
        value.append(spaces, ' ');
        spaces = 0;
        // A backslash before a line feed joins the next line. A backslash before t, b, n, a
        // backslash or a quote gives that character. Anything else, or a backslash at the very end
        // of the text, is an error.
        if (c == '\\') {
          c = next();
          switch (c) {
            case '\n':
              if (eof) return bad();
              continue;
            case 't': c = '\t'; break;
            case 'b': c = '\b'; break;
            case 'n': c = '\n'; break;
            case '\\':
            case '"': break;
            default: return bad();
          }
          value += c;
          continue;
        }
        if (c == '"') {
          quote = !quote;
          continue;
        }
        value += c;
      }
      entry.value = std::move(value);
    }
    entries.push_back(std::move(entry));
    // An entry ended by the end of the text ends the parse.
    if (eof) return entries;
  }
}

std::optional<RepositoryTrustReport> inspect_repository(const fs::path& folder) {
  auto found = discover(folder);
  if (!found) return std::nullopt;
  RepositoryTrustReport report;
  // A bare repository is reported by its git folder.
  report.repository = found->work_tree.value_or(found->git_dir);
  std::error_code ec;
  report.key = fs::weakly_canonical(found->common_dir, ec);
  if (ec) report.key = found->common_dir;

  ConfigScan scan;
  // Only these two files and the files they include are scanned; global and system configuration
  // are not looked at.
  scan_config_file(found->common_dir / "config", 0, scan);
  scan_config_file(found->git_dir / "config.worktree", 0, scan);
  fs::path hooks = found->common_dir / "hooks";
  if (scan.hooks_path && !scan.hooks_path->empty()) {
    // A relative hooksPath is taken from the work tree, or from the git folder when there is none.
    hooks = expand_user_path(*scan.hooks_path, found->work_tree.value_or(found->git_dir));
  }
  scan_hooks(hooks, scan.findings);
  report.findings = std::move(scan.findings);
  // The trust list is read only when something was found; with no findings, trusted keeps its
  // default.
  if (!report.findings.empty()) {
    std::lock_guard lock(store_mutex());
    const auto keys = load_trusted();
    report.trusted = std::find(keys.begin(), keys.end(), key_text(report.key)) != keys.end();
  }
  return report;
}

Status check_repository_trust(const fs::path& folder) {
  auto report = inspect_repository(folder);
  // No repository, nothing found, or a trusted key each pass. For example, a repository with
  // core.hooksPath and a hook fails with REPOSITORY_NOT_TRUSTED: core.hooksPath, hook pre-commit
  // in /w.
  if (!report || report->findings.empty() || report->trusted) return ok();
  std::string names;
  for (const auto& finding : report->findings) {
    if (!names.empty()) names += ", ";
    names += finding.name;
  }
  return fail("REPOSITORY_NOT_TRUSTED: " + names + " in " + text::from_utf8_lossy(report->repository.native()));
}

Result<RepositoryTrustReport> trust_repository(const fs::path& folder) {
  // Only an absolute path without NUL is accepted, so the repository found does not depend on the
  // process's current folder.
  if (folder.empty() || has_nul(folder.native()) || !folder.is_absolute()) return fail("INVALID_PATH");
  auto report = inspect_repository(folder);
  if (!report) return fail("NOT_A_REPO");
  // The mutex is held from load through save, so two trust calls in this process cannot drop each
  // other's key.
  std::lock_guard lock(store_mutex());
  auto keys = load_trusted();
  const std::string key = key_text(report->key);
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
    keys.push_back(key);
    if (auto saved = save_trusted(keys); !saved) return fail(saved.error());
    log::info("app_lib::git_repository", "repository trusted: {}", key);
  }
  // trusted is set even when the key was already listed, in which case nothing is written.
  report->trusted = true;
  return *report;
}

std::vector<std::string> trusted_repositories() {
  std::lock_guard lock(store_mutex());
  return load_trusted();
}

Status withdraw_repository_trust(const std::string& key) {
  std::lock_guard lock(store_mutex());
  auto keys = load_trusted();
  const auto before = keys.size();
  keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
  // The key must match the stored text exactly; nothing is written when it was not listed.
  if (keys.size() == before) return ok();
  if (auto saved = save_trusted(keys); !saved) return fail(saved.error());
  log::info("app_lib::git_repository", "repository trust withdrawn: {}", key);
  return ok();
}

}  // namespace qm::git_repository
