// Import of Codex's MCP servers: one table of config.toml fixtures and the
// exact reply.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "mcp/codex_import.hpp"
#include "mcp_test_support.hpp"

namespace qm::mcp {
namespace {

using test::TempDir;

// Writes the TOML to config.toml in a fresh temporary folder, imports it, and returns either
// "error: " plus the message or the compact JSON dump. Each table case can then be checked against
// one string.
std::string import_text(const std::string& toml) {
  TempDir dir;
  // Kept as a string because it is both the import argument and the text that is replaced in the
  // reply.
  const std::string path = (dir / "config.toml").string();
  qm::test::write_file(path, toml);
  auto got = import_codex_config(path);
  // The "error: " prefix keeps failure replies apart from JSON replies in the table, so one
  // expected string covers both kinds.
  if (!got) return "error: " + got.error();
  std::string out = dump_compact(*got);
  // The folder changes per run: name it by its role.
  for (std::size_t at; (at = out.find(path)) != std::string::npos;) out.replace(at, path.size(), "<path>");
  return out;
}

// Each case pairs a config.toml text with the exact reply. "A" comes before "b" because byte order
// puts uppercase ASCII before lowercase. Values such as " node " come back trimmed as "node". Only
// string entries survive in args, env and enabled_tools, so 7, 4, NUM = 3 and 2 are dropped.
TEST(CodexImport, ConfigTable) {
  struct Case {
    const char* toml;
    const char* reply;
  } cases[] = {
      {"model = \"x\"\n", "error: No [mcp_servers] section found in config"},
      {"mcp_servers = 5\n", "error: No [mcp_servers] section found in config"},
      {"[mcp_servers]\n", R"({"imported":[],"skippedHttp":[],"envValues":{},"sourcePath":"<path>"})"},
      {"[mcp_servers]\nx = [\n", "error: Invalid TOML: "},
      // command and url: a stdio item without url; names in byte order.
      {"[mcp_servers.b]\ncommand = \" node \"\nurl = \"https://x\"\n[mcp_servers.A]\nurl = \" https://a/mcp \"\ncommand = \"  \"\n",
       R"({"imported":[{"codexName":"A","label":"A","enabled":false,"transport":"http","command":"","args":[],)"
       R"("url":"https://a/mcp","envKeyNames":[]},{"codexName":"b","label":"b","enabled":false,"transport":"stdio",)"
       R"("command":"node","args":[],"envKeyNames":[]}],"skippedHttp":[],"envValues":{},"sourcePath":"<path>"})"},
      // url of another type or blank: skippedHttp, env not read; not a table or no command/url: nowhere.
      {"[mcp_servers]\nplain = 3\n[mcp_servers.n]\nurl = 5\nenv = { S = \"s\" }\n[mcp_servers.m]\nurl = \"  \"\n"
       "[mcp_servers.z]\nargs = [\"x\"]\n",
       R"({"imported":[],"skippedHttp":["m","n"],"envValues":{},"sourcePath":"<path>"})"},
      // filesystem roots, labels, env names, tools, enabled.
      {"[mcp_servers.my-fs_server]\ncommand = \"npx\"\nargs = [\"a\", \"b-server-filesystem\", \"r1\", 7, \"r2\"]\n"
       "enabled = true\nenv_vars = [\" API_KEY \", \"API_KEY\", { name = \"TOKEN\", source = \"remote\" }, { name = \"REGION\" }, 4]\n"
       "env = { API_KEY = \"k\", OTHER = \"o\", NUM = 3 }\nenabled_tools = [\"t1\", 2]\n",
       R"({"imported":[{"codexName":"my-fs_server","label":"my fs server","enabled":true,"transport":"stdio",)"
       R"("command":"npx","args":["a","b-server-filesystem"],"envKeyNames":["API_KEY","REGION","OTHER"],)"
       R"("toolAllowlist":["t1"],"filesystemRoots":["r1","r2"]}],"skippedHttp":[],)"
       R"("envValues":{"my-fs_server":{"API_KEY":"k","OTHER":"o"}},"sourcePath":"<path>"})"},
      {"[mcp_servers.my-fs_server]\nurl = \"https://h\"\nenabled = \"true\"\nenabled_tools = []\n"
       "[mcp_servers.q]\ncommand = \"c\"\nargs = [\"a\", \"b-server-filesystem\"]\nenabled_tools = [1]\n",
       R"({"imported":[{"codexName":"my-fs_server","label":"my-fs_server","enabled":false,"transport":"http",)"
       R"("command":"","args":[],"url":"https://h","envKeyNames":[]},{"codexName":"q","label":"q","enabled":false,)"
       R"("transport":"stdio","command":"c","args":["a","b-server-filesystem"],"envKeyNames":[]}],)"
       R"("skippedHttp":[],"envValues":{},"sourcePath":"<path>"})"},
  };
  // A reply that is not a parse error is also checked for length, so matching its prefix means
  // matching it exactly.
  for (const auto& c : cases) {
    const std::string got = import_text(c.toml);
    // When got is shorter than the reply, substr returns all of got and the comparison fails.
    EXPECT_EQ(got.substr(0, std::string(c.reply).size()), c.reply) << c.toml;
    // rfind with position 0 is a starts-with test. Invalid-TOML messages carry parser detail after
    // their prefix, so only that prefix is compared.
    if (std::string(c.reply).rfind("error: Invalid", 0) != 0) {
      EXPECT_EQ(got.size(), std::string(c.reply).size()) << got;
    }
  }
}

TEST(CodexImport, UnreadableFilesAndTheDefaultPath) {
  TempDir dir;
  const std::string bad = (dir / "bad.toml").string();
  // The explicit count keeps the first 17 bytes: 14 for "[mcp_servers]\n", 2 for "# ", and 1 for
  // 0xFF. So the file ends on the 0xFF byte, which is never valid in UTF-8, and the final newline
  // is cut.
  qm::test::write_file(bad, std::string("[mcp_servers]\n# \xFF\n", 17));
  EXPECT_EQ(import_codex_config(bad).error(),
            "Could not read Codex config at " + bad + ": stream did not contain valid UTF-8");
  // An empty path is still opened as a path, so the reply carries the OS "not found" error (code
  // 2) with nothing after "at".
  EXPECT_EQ(import_codex_config(std::string()).error(),
            "Could not read Codex config at : No such file or directory (os error 2)");

  // getenv returns null when HOME is unset; the empty string keeps the restore at the end
  // well-formed.
  const char* home = std::getenv("HOME");
  const std::string saved_home = home ? home : "";
  ::setenv("USERPROFILE", dir.str().c_str(), 1);
  // USERPROFILE is checked first and wins over HOME.
  EXPECT_EQ(default_codex_config_path(), dir.path() / ".codex" / "config.toml");
  ::unsetenv("USERPROFILE");
  // With USERPROFILE unset, the path falls back to HOME.
  EXPECT_EQ(default_codex_config_path(), std::filesystem::path(saved_home) / ".codex" / "config.toml");
  ::unsetenv("HOME");
  // With neither variable set, the result is the relative path .codex/config.toml.
  EXPECT_EQ(default_codex_config_path(), std::filesystem::path(".codex/config.toml"));
  ::setenv("HOME", saved_home.c_str(), 1);

  // The default path is used when none is given.
  qm::test::write_file(std::filesystem::path(saved_home) / ".codex" / "config.toml", "[mcp_servers]\n");
  // std::nullopt makes the import read default_codex_config_path(), which is the file just written
  // under the restored HOME.
  auto got = import_codex_config(std::nullopt);
  ASSERT_TRUE(got.has_value()) << got.error();
  // sourcePath is that default path given as a string.
  EXPECT_EQ((*got)["sourcePath"], saved_home + "/.codex/config.toml");
}

}  // namespace
}  // namespace qm::mcp
