// Registration with Codex (a fake `codex` first on PATH that logs its argv)
// and Windsurf, with HOME in a temporary folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "core/log.hpp"
#include "mcp/external_registration.hpp"
#include "mcp_test_support.hpp"

namespace qm::mcp {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using namespace std::chrono_literals;
using qm::test::read_file;
using qm::test::write_file;

// A fresh HOME and a fake codex, for one test. The fake reads what to do
// from files beside it: get.exit, remove.exit, add.exit, add.stderr,
// add.touch (write this text to config.toml before failing), add.hang.
class Env {
 public:
  // Saves HOME and PATH, then points HOME at a temporary home. It unsets USERPROFILE so that it
  // cannot take precedence over HOME. It then writes the fake codex and puts its folder first on
  // PATH.
  Env() {
    // A null getenv becomes an empty string so the destructor can always set the variable back.
    saved_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("HOME", (dir_ / "home").c_str(), 1);
    ::unsetenv("USERPROFILE");
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "bin");
    // The fake logs each argument in brackets, one line per run. It takes the step from its second
    // argument, for example "get" in "mcp get quillmark". On add, add.touch is copied into
    // config.toml and add.hang makes it sleep. Then an optional stderr file and exit code for that
    // step are applied.
    write_file(bin() / "codex",
               "#!/bin/sh\n"
               "d=\"$(dirname \"$0\")\"\n"
               "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> \"$d/argv.log\"; echo >> \"$d/argv.log\"\n"
               "step=\"$2\"\n"
               "[ \"$step\" = add ] && [ -f \"$d/add.touch\" ] && cat \"$d/add.touch\" > \"$HOME/.codex/config.toml\"\n"
               "[ \"$step\" = add ] && [ -f \"$d/add.hang\" ] && exec sleep 1000\n"
               "[ -f \"$d/$step.stderr\" ] && cat \"$d/$step.stderr\" >&2\n"
               "[ -f \"$d/$step.exit\" ] && exit \"$(cat \"$d/$step.exit\")\"\n"
               "exit 0\n");
    ::chmod((bin() / "codex").c_str(), 0755);
    ::setenv("PATH", (bin().string() + ":" + saved_path_).c_str(), 1);
  }
  // Restores the HOME and PATH the constructor changed.
  ~Env() {
    ::setenv("HOME", saved_home_.c_str(), 1);
    ::setenv("PATH", saved_path_.c_str(), 1);
  }
  fs::path bin() const { return dir_ / "bin"; }
  fs::path home() const { return dir_ / "home"; }
  fs::path codex_config() const { return home() / ".codex" / "config.toml"; }
  fs::path windsurf() const { return home() / ".codeium" / "windsurf" / "mcp_config.json"; }
  // Writes one of the control files the fake codex reads beside itself.
  void set(const std::string& name, const std::string& value) { write_file(bin() / name, value); }
  // One entry per codex run, in the bracketed form the fake logs.
  std::vector<std::string> argv() { return test::lines_of((bin() / "argv.log").string()); }
  // PATH becomes the now empty bin folder alone, so no other codex can be found.
  void no_codex() { fs::remove(bin() / "codex"); ::setenv("PATH", bin().c_str(), 1); }

 private:
  TempDir dir_;
  std::string saved_home_, saved_path_;
};

// The expected add run: the project path with its space stays one argument, and "--" separates
// codex options from the node command line.
const std::string kAdd = "[mcp][add][quillmark][--env][QUILLMARK_PROJECT_PATH=/p/My Story][--][node][/r/mcp-server/index.js]";

TEST(CodexRegistration, RunsAndRestores) {
  {
    Env env;
    // get exiting 1 means there is no existing entry, so no remove runs and the sequence is get
    // then add.
    env.set("get.exit", "1");
    EXPECT_TRUE(register_with_codex("/r/mcp-server/index.js", "/p/My Story").has_value());
    EXPECT_EQ(env.argv(), (std::vector<std::string>{"[mcp][get][quillmark]", kAdd}));
  }
  {
    Env env;
    // get exits 0 by default, which counts as an existing entry, so remove runs before add.
    EXPECT_TRUE(register_with_codex("/r/mcp-server/index.js", "/p/My Story").has_value());
    EXPECT_EQ(env.argv(), (std::vector<std::string>{"[mcp][get][quillmark]", "[mcp][remove][quillmark]", kAdd}));
  }
  {  // A failed add puts config.toml back byte for byte.
    Env env;
    const std::string before = "[mcp_servers.other]\ncommand = \"x\"\n";
    write_file(env.codex_config(), before);
    ::chmod(env.codex_config().c_str(), 0640);
    env.set("add.exit", "1");
    // The fake overwrites config.toml with broken TOML and then exits 1. Getting the old text back
    // shows the file was restored, not just left alone.
    env.set("add.touch", "broken = [");
    EXPECT_EQ(register_with_codex("/s", "/p").error(), "Could not add the Quillmark MCP to Codex (exit code 1)");
    EXPECT_EQ(read_file(env.codex_config()), before);
    struct stat st {};
    ::stat(env.codex_config().c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
  }
  {  // …or gone again when there was none; stderr trimmed.
    Env env;
    fs::create_directories(env.codex_config().parent_path());
    env.set("add.exit", "3");
    // When stderr has text, the message uses it, stripped of surrounding blank lines and spaces,
    // instead of the exit code.
    env.set("add.stderr", "\n\n   bad things happened  \n\n");
    env.set("add.touch", "x = 1");
    EXPECT_EQ(register_with_codex("/s", "/p").error(), "Could not add the Quillmark MCP to Codex: bad things happened");
    // There was no config.toml before add, so the one the fake wrote is removed.
    EXPECT_FALSE(fs::exists(env.codex_config()));
  }
  {
    Env env;
    env.set("remove.exit", "2");
    // A failing remove stops the run before add with its own message.
    EXPECT_EQ(register_with_codex("/s", "/p").error(), "Could not remove the existing Codex MCP entry (exit code 2)");
  }
  {  // A hanging codex is stopped and counts as failed.
    Env env;
    // With a 500 ms limit, the expected message gives the limit in whole seconds as "0 s".
    set_codex_run_limit(500ms);
    write_file(env.codex_config(), "a = 1\n");
    env.set("add.hang", "");
    auto got = register_with_codex("/s", "/p");
    // Set back right after the call so later tests run with the 60 s limit.
    set_codex_run_limit(60s);
    EXPECT_EQ(got.error(), "Could not add the Quillmark MCP to Codex: codex did not finish within 0 s");
    // The hanging add never reached add.touch, and the original text is still there.
    EXPECT_EQ(read_file(env.codex_config()), "a = 1\n");
  }
}

// A missing codex is only logged as a warning; Windsurf is still registered.
TEST(CodexRegistration, NoCodexStillWritesWindsurf) {
  Env env;
  env.no_codex();
  TempDir logs;
  qm::log::Settings settings;
  // The log goes to a file only, so the warning can be read back after uninstall.
  settings.to_stdout = false;
  settings.file = logs / "log.txt";
  ASSERT_TRUE(qm::log::install(settings).has_value());
  // Windows-style paths come out in the written JSON with forward slashes.
  register_external_editors("C:\\r\\index.js", "C:\\Games\\My Story");
  qm::log::uninstall();
  EXPECT_NE(read_file(logs / "log.txt")
                .find("[app_lib::mcp::external_registration][WARN] Could not register the Quillmark MCP for Codex: "
                      "Could not run Codex: program not found"),
            std::string::npos)
      << read_file(logs / "log.txt");
  // Written with two-space indentation, keys in sorted order, and no trailing newline.
  EXPECT_EQ(read_file(env.windsurf()),
            "{\n  \"mcpServers\": {\n    \"quillmark\": {\n      \"args\": [\n        \"C:/r/index.js\"\n      ],\n"
            "      \"command\": \"node\",\n      \"env\": {\n        \"QUILLMARK_PROJECT_PATH\": \"C:/Games/My Story\"\n"
            "      }\n    }\n  }\n}");
}

TEST(WindsurfRegistration, FileTable) {
  // The quillmark entry is replaced whole, so a field like "extra" is dropped. Other servers and
  // top-level keys are kept, and the compact dump lists keys in sorted order.
  const std::string entry = R"({"args":["/s"],"command":"node","env":{"QUILLMARK_PROJECT_PATH":"/p"}})";
  struct Case {
    std::optional<std::string> before;
    std::string outcome;  // "ok <compact file>" or the error
  } cases[] = {
      {std::nullopt, "ok {\"mcpServers\":{\"quillmark\":" + entry + "}}"},
      {" \n\t\n", "ok {\"mcpServers\":{\"quillmark\":" + entry + "}}"},
      {"[1]", "Windsurf MCP configuration must be a JSON object"},
      {R"({"mcpServers":[]})", "Windsurf mcpServers must be a JSON object"},
      {R"({"mcpServers":null})", "Windsurf mcpServers must be a JSON object"},
      {"{ // comment\n}", "Invalid Windsurf MCP configuration JSON: "},
      {R"({"z":1,"mcpServers":{"quillmark":{"extra":true,"command":"old"},"b":{"command":"b"}},"a":[]})",
       "ok {\"a\":[],\"mcpServers\":{\"b\":{\"command\":\"b\"},\"quillmark\":" + entry + "},\"z\":1}"},
      {std::string("{\"a\":\"\xFF\"}"), "Windsurf config is not valid UTF-8: "},
  };
  for (const auto& c : cases) {
    Env env;
    // std::nullopt leaves the Windsurf file absent.
    if (c.before) write_file(env.windsurf(), *c.before);
    auto got = register_with_windsurf("/s", "/p");
    // On success the file is parsed and dumped compactly, so only its content is compared, not its
    // layout.
    std::string outcome = got ? "ok " + dump_compact(json::parse(read_file(env.windsurf()))) : got.error();
    // A prefix match, because parse and UTF-8 errors append detail.
    EXPECT_EQ(outcome.substr(0, c.outcome.size()), c.outcome) << c.before.value_or("<none>");
    // On failure, an existing file is left byte for byte as it was.
    if (!got && c.before) EXPECT_EQ(read_file(env.windsurf()), *c.before);  // untouched
    // The written file never ends in a newline.
    if (got) EXPECT_NE(read_file(env.windsurf()).back(), '\n');
  }
  // USERPROFILE wins over HOME.
  Env env;
  TempDir profile;
  ::setenv("USERPROFILE", profile.str().c_str(), 1);
  // USERPROFILE is set only around this call, so HOME still points at the Env home.
  EXPECT_TRUE(register_with_windsurf("/s", "/p").has_value());
  ::unsetenv("USERPROFILE");
  EXPECT_TRUE(fs::exists(profile / ".codeium" / "windsurf" / "mcp_config.json"));
  // Nothing is written under HOME when USERPROFILE is set.
  EXPECT_FALSE(fs::exists(env.windsurf()));
}

TEST(AtomicReplace, KeepsLinksAndModes) {
  TempDir dir;
  write_file(dir / "real.json", "old");
  ::chmod((dir / "real.json").c_str(), 0600);
  fs::create_symlink(dir / "real.json", dir / "link.json");
  // Replacing through a symlink writes to its target and leaves the link in place.
  ASSERT_TRUE(replace_file_atomically(dir / "link.json", "new").has_value());
  EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
  EXPECT_EQ(read_file(dir / "real.json"), "new");
  struct stat st {};
  ::stat((dir / "real.json").c_str(), &st);
  // The target keeps its 0600 mode after the replace.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A failure leaves the old file and no temporary behind.
  fs::create_directories(dir / "sub");
  ::chmod((dir / "sub").c_str(), 0500);
  write_file(dir / "sub" / "f", "keep");
  // Root ignores the directory's write bit, so the failure is only expected for other users.
  if (::geteuid() != 0) {
    EXPECT_FALSE(replace_file_atomically(dir / "sub" / "f", "x").has_value());
    EXPECT_EQ(read_file(dir / "sub" / "f"), "keep");
  }
  ::chmod((dir / "sub").c_str(), 0700);
}

}  // namespace
}  // namespace qm::mcp
