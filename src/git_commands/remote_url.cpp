/*
 * Checks remote URLs the writer types, brings the URLs git holds for origin to one normal form,
 * and hashes them into a fingerprint. validate_remote_url is the gate: normalize_remote_url runs
 * it first, parse_remote_url_lines normalises each line of a git answer, and origin_fingerprint
 * feeds both "remote get-url" runs for origin through those lines before hashing. The two
 * credential helpers use the same WHATWG parser, so a password or an http(s) token is refused when
 * a URL is typed and stripped before one is shown.
 */
#include "git_commands/remote_url.hpp"

#include <algorithm>
#include <system_error>

#include "core/sha256.hpp"
#include "core/text.hpp"
#include "git_commands/whatwg_url.hpp"

namespace qm::git_commands {
namespace fs = std::filesystem;
namespace gr = qm::git_repository;
namespace {

// Every refusal in validation and normalisation returns this one code, so a caller cannot tell
// which rule failed.
constexpr const char* kInvalid = "INVALID_REMOTE_URL";

bool has_control_character(std::string_view utf8) {
  // The text is re-read through from_utf8_lossy before the scan, so the scan runs on that result
  // byte by byte and not on the raw input.
  const std::string text = text::from_utf8_lossy(utf8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // C0 controls and DEL refuse the URL; a tab (0x09) or a newline (0x0A) is enough.
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// Only a leading '/' counts as absolute; everything else goes to URL parsing or the fallbacks
// below.
bool is_absolute_local_path(std::string_view text) { return text.starts_with('/'); }

// A file URL names a local path when it has no host ("localhost" is read as none).
bool file_url_is_local(const WhatwgUrl& url) { return !url.host || url.host->empty(); }

// fs::canonical resolves symbolic links and "." and ".." segments and fails on a path that does
// not exist, so a local remote has a normal form only while it is present on disk.
Result<std::string> canonical_text(const fs::path& path) {
  std::error_code ec;
  const fs::path canonical = fs::canonical(path, ec);
  if (ec) return fail(kInvalid);
  return gr::path_to_slash_text(canonical);
}

}  // namespace

Result<std::string> validate_remote_url(std::string_view url) {
  std::string trimmed = text::trim(url);
  // An empty text and a text that opens with '-' are refused before any other check.
  if (trimmed.empty() || trimmed.front() == '-') return fail(kInvalid);
  if (has_control_character(trimmed)) return fail(kInvalid);
  if (is_absolute_local_path(trimmed)) return trimmed;
  // Of the parsed URLs, only ssh, http and https with a host, and file with no host, pass; any
  // other scheme is refused.
  if (auto parsed = parse_whatwg_url(trimmed)) {
    if (parsed->scheme == "ssh" || parsed->scheme == "https" || parsed->scheme == "http")
      return parsed->host ? Result<std::string>(trimmed) : fail(kInvalid);
    if (parsed->scheme == "file")
      return file_url_is_local(*parsed) ? Result<std::string>(trimmed) : fail(kInvalid);
    return fail(kInvalid);
  }
  // Not a URL: an scp-like address or a relative path, both accepted.
  return trimmed;
}

// URLs git treats alike should give the same text. Absolute paths and local file URLs become
// canonical slash text, network URLs are serialised without a password, scp-like addresses become
// ssh URLs, and any other text is read as a path relative to root.
Result<std::string> normalize_remote_url(std::string_view url, const fs::path& root) {
  auto valid = validate_remote_url(url);
  if (!valid) return fail(kInvalid);
  const std::string& text = *valid;
  if (is_absolute_local_path(text)) return canonical_text(fs::path(text));
  if (auto parsed = parse_whatwg_url(text)) {
    if (parsed->scheme == "file") {
      if (!file_url_is_local(*parsed)) return fail(kInvalid);
      return canonical_text(fs::path(parsed->file_path_bytes()));
    }
    // Credentials never enter the fingerprint; a URL without a real host
    // cannot carry them and is refused.
    if (!parsed->host || parsed->host->empty()) return fail(kInvalid);
    parsed->password.clear();
    // An ssh user name stays in the normal form; only http(s) drops it.
    if (parsed->scheme == "https" || parsed->scheme == "http") parsed->username.clear();
    return parsed->serialize(false);
  }
  const std::size_t colon = text.find(':');
  if (colon != std::string::npos) {
    std::string host = text.substr(0, colon);
    const std::string path = text.substr(colon + 1);
    std::string authority;
    if (const std::size_t at = host.find('@'); at != std::string::npos) {
      authority = host.substr(0, at) + "@";
      host = host.substr(at + 1);
    }
    for (char& c : host)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return "ssh://" + authority + host + "/" + path;
  }
  // No colon: a relative path such as "../upstream", resolved against the repository root, which
  // must exist.
  return canonical_text(root / text);
}

// Splits on '\n' and drops a trailing '\r' from each line. A single line that does not normalise
// fails the whole list.
Result<std::vector<std::string>> parse_remote_url_lines(const gr::RepositoryContext& context,
                                                        std::string_view output) {
  std::vector<std::string> urls;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = output.find('\n', start);
    std::string_view line = output.substr(start, end == std::string_view::npos ? end : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto normal = normalize_remote_url(line, context.root);
    if (!normal) return fail(kInvalid);
    urls.push_back(std::move(*normal));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return urls;
}

// Fetch URLs keep git's order, while push URLs are sorted and deduplicated. Reordering push URLs
// leaves the fingerprint alone; reordering fetch URLs changes it. A NUL follows each label and
// each URL, so two different lists cannot join into the same input.
Result<std::string> origin_fingerprint(const gr::RepositoryContext& context) {
  std::string input;
  const std::pair<const char*, std::vector<std::string>> runs[] = {
      {"fetch", {"remote", "get-url", "--all", "origin"}},
      {"push", {"remote", "get-url", "--push", "--all", "origin"}},
  };
  for (const auto& [label, args] : runs) {
    auto run = gr::run_git(context.root, args);
    // A git run that could not start passes its own error through. A run that fails or prints
    // nothing means origin is gone and reads as a changed origin.
    if (!run) return fail(run.error());
    if (!run->success || run->stdout_text.empty()) return fail("DRAFT_ORIGIN_CHANGED");
    auto urls = parse_remote_url_lines(context, run->stdout_text);
    if (!urls) return fail("DRAFT_ORIGIN_CHANGED");
    if (std::string_view(label) == "push") {
      std::sort(urls->begin(), urls->end());
      urls->erase(std::unique(urls->begin(), urls->end()), urls->end());
    }
    input += label;
    input += '\0';
    for (const auto& url : *urls) {
      input += url;
      input += '\0';
    }
  }
  return sha256_hex(input);
}

namespace {

// An access token pasted as the user name of an http(s) URL is a secret just
// like a password: git keeps it in .git/config and shows it wherever the URL
// is shown. Tokens are long runs of letters, digits, "_" and "-" that mix
// letters with several digits; a person's user name is short or reads as a
// word.
bool user_name_is_token(std::string_view encoded) {
  // Example: "abcd1234efgh5678ijkl" (20 characters, 8 digits) is a token. "jane_doe" is too short,
  // and "release-manager-team" has no digits. Any other character, such as '.' or a percent
  // escape, means no token.
  if (encoded.size() < 20) return false;
  int digits = 0, letters = 0;
  for (char c : encoded) {
    if (c >= '0' && c <= '9') ++digits;
    else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) ++letters;
    else if (c != '_' && c != '-') return false;
  }
  return digits >= 3 && letters > 0;
}

bool is_http(const WhatwgUrl& url) { return url.scheme == "http" || url.scheme == "https"; }

}  // namespace

// Text that does not parse as a URL passes, such as an scp-like address or a path. ssh user names
// are never treated as tokens.
Status refuse_remote_url_password(std::string_view trimmed_url) {
  auto parsed = parse_whatwg_url(trimmed_url);
  if (!parsed) return ok();
  if (!parsed->password.empty()) return fail("REMOTE_URL_HAS_PASSWORD");
  if (is_http(*parsed) && user_name_is_token(parsed->username)) return fail("REMOTE_URL_HAS_PASSWORD");
  return ok();
}

std::string remote_url_without_credentials(const std::string& url) {
  auto parsed = parse_whatwg_url(url);
  // When there is nothing to strip, the original text comes back as it was, not reserialised.
  // Where something is stripped, serialize() runs with its default argument, while normalisation
  // passes false.
  if (!parsed || !parsed->host || parsed->host->empty()) return url;
  if (parsed->password.empty() && (!is_http(*parsed) || parsed->username.empty())) return url;
  parsed->password.clear();
  if (is_http(*parsed)) parsed->username.clear();
  return parsed->serialize();
}

}  // namespace qm::git_commands
