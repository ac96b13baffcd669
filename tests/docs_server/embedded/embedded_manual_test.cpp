// The manual site inside the program's own file table: both copies of the
// AI files, the index text, and a policy hash for every script a manual
// page runs (a missing hash blocks the script in the window).
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "app/embedded_files.hpp"

namespace {

using qm::app::embedded_asset_table;
using qm::app::find_embedded_file;

// Returns a readable marker instead of failing, so a lookup miss shows up in the assertion's
// output. The marker holds the key, so if a file is missing under both paths the two markers still
// compare unequal.
std::string body(std::string_view key) {
  const auto* file = find_embedded_file(embedded_asset_table(), key);
  if (file == nullptr) return "<missing " + std::string(key) + ">";
  auto bytes = qm::app::decompress_embedded_file(*file);
  return bytes ? *bytes : "<corrupt>";
}

// Builds a CSP source expression: the SHA-256 of the exact bytes, base64-encoded and quoted. The
// 32-byte digest encodes to 44 characters (11 groups of 4, with one '=' pad), plus the NUL that
// EVP_EncodeBlock appends, so it fits the 64-byte buffer; n counts the characters without the NUL.
std::string csp_hash(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  unsigned char b64[64];
  const int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

// Inline scripts: <script> elements without a src attribute.
std::vector<std::string> inline_scripts(const std::string& html) {
  // Searching a lowercased copy also finds <SCRIPT>. tolower keeps the length, so offsets found
  // here can slice the original html, and the hashed bytes keep their case.
  std::string low = html;
  std::transform(low.begin(), low.end(), low.begin(), [](unsigned char c) { return std::tolower(c); });
  std::vector<std::string> out;
  // Example: in "<p><script>f()</script>" pos is 3, tag_end is 10 and close is 14, which gives the
  // body "f()". The search then resumes just past close.
  for (size_t pos = 0; (pos = low.find("<script", pos)) != std::string::npos;) {
    const size_t tag_end = low.find('>', pos);
    const size_t close = low.find("</script", tag_end);
    // An unterminated tag or script body ends the scan.
    if (tag_end == std::string::npos || close == std::string::npos) break;
    if (low.substr(pos, tag_end - pos).find(" src=") == std::string::npos) {
      out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    }
    pos = close + 1;
  }
  return out;
}

// Each AI file is served under both /ai/ and /docs/ai/, and both keys must give identical bytes.
TEST(EmbeddedManual, AiFilesAreIdenticalUnderBothPaths) {
  for (const char* name : {"Quillmark-AI-Manual.md", "llms.txt"}) {
    const std::string top = body(std::string("/ai/") + name);
    EXPECT_EQ(top, body(std::string("/docs/ai/") + name)) << name;
  }
  EXPECT_EQ(body("/ai/llms.txt"),
            "# Quillmark\n\nQuillmark is a visual game-design and narrative tool.\n\n## Docs for AI assistants\n\n"
            "- [Quillmark AI Manual](/ai/Quillmark-AI-Manual.md): generated one-file manual for AI context.\n");
  const std::string manual = body("/ai/Quillmark-AI-Manual.md");
  EXPECT_TRUE(manual.starts_with("# Quillmark AI Manual\n")) << manual.substr(0, 80);
  // Pins the first section of the manual: a Source header naming docs/manual/index.md, followed by
  // its title.
  EXPECT_NE(manual.find("\n---\nSource: docs/manual/index.md\n---\n\n# What is Quillmark?"), std::string::npos);
}

TEST(EmbeddedManual, EveryManualScriptHasItsPolicyHash) {
  const auto& table = embedded_asset_table();
  const std::set<std::string_view> global(table.script_hashes.begin(), table.script_hashes.end());
  int pages = 0;
  for (const auto& file : table.files) {
    const std::string_view key = file.path;
    // Files outside /docs/, such as the /ai/ copies, are not checked here.
    if (!key.starts_with("/docs/")) continue;
    const std::string text = body(key);
    if (key.ends_with(".js")) {
      // Standalone script files are matched against the table-wide hash list. Each page's inline
      // scripts are matched against that page's own list from page_script_hashes.
      EXPECT_TRUE(global.contains(csp_hash(text))) << key;
    } else if (key.ends_with(".html")) {
      ++pages;
      const auto listed = qm::app::page_script_hashes(table, key);
      const std::set<std::string_view> mine(listed.begin(), listed.end());
      const auto scripts = inline_scripts(text);
      // Every page must carry at least one inline script, so a page with none fails here instead
      // of passing with no checks.
      EXPECT_FALSE(scripts.empty()) << key;
      for (const auto& script : scripts) EXPECT_TRUE(mine.contains(csp_hash(script))) << key;
    }
  }
  // Pins the number of HTML pages under /docs/, so adding or removing a manual page means updating
  // this count.
  EXPECT_EQ(pages, 23);
}

}  // namespace
