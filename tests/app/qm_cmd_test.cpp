// The qm-cmd tool: one command per run, or a stream of requests on stdin.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/json.hpp"

namespace {

namespace fs = std::filesystem;

// exit_code stays -1 when the tool couldn't be started or didn't exit normally; out holds
// everything it printed on stdout.
struct RunResult {
  int exit_code = -1;
  std::string out;
};

// Wraps s in single quotes for the shell and turns each ' into '\'' (close, escaped quote,
// reopen), so a name with spaces or quotes reaches the tool as one argument.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

RunResult run(const std::string& args, const std::string& stdin_text = "") {
  // The static data folder is made once per test process and passed through QUILLMARK_DATA_DIR, so
  // every run in this file shares it.
  static const fs::path data = fs::temp_directory_path() / ("qm-cmd-test-" + std::to_string(::getpid()));
  const std::string tool = std::string(QM_BINARY_ROOT) + "/tools/qm-cmd/qm-cmd";
  const fs::path input = data / "stdin.txt";
  fs::create_directories(data);
  // popen opens only one direction, so input is written to a file and redirected; an empty file
  // gives the tool immediate end of input.
  std::ofstream(input) << stdin_text;
  const std::string command = "QUILLMARK_DATA_DIR=" + quote(data.string()) + " " + quote(tool) + " " + args +
                              " < " + quote(input.string());
  RunResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  const int status = ::pclose(pipe);
  // pclose returns the wait status: a normal exit yields its code, while a signal leaves -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(QmCmd, ArgumentErrorIsPrintedAsJsonStringWithExit1) {
  // The body is single-quoted for the shell. A missing required key is an argument error, printed
  // as one JSON string line with exit code 1.
  const RunResult r = run("rename_project_path '{}'");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "\"invalid args `root` for command `rename_project_path`: command rename_project_path missing "
            "required key root\"\n");
}

TEST(QmCmd, UnknownNamesExit2WithNotFoundText) {
  // A case change, a trailing space, a dash for an underscore and plain unknown words all fail to
  // match; each exits 2 and echoes the name exactly in the text.
  for (const std::string& name : std::vector<std::string>{"Git_status", "git_status ", "git-status", "abcdefg", "abcdefghijabcdefghijabcdefghij"}) {
    const RunResult r = run(quote(name) + " '{}'");
    EXPECT_EQ(r.exit_code, 2) << name;
    EXPECT_EQ(r.out, qm::dump_compact(qm::json("Command " + name + " not found")) + "\n");
  }
}

TEST(QmCmd, StdioAnswersOneLinePerRequest) {
  // In stdio mode each input line gets one output object. Errors, including a line that isn't
  // JSON, neither end the run nor change exit code 0. The last request has 256 rejected from a
  // byte array.
  const RunResult r = run("--stdio",
                    "{\"cmd\":\"git_status\",\"args\":{}}\n"
                    "{\"cmd\":\"Git_status\",\"args\":{}}\n"
                    "not json\n"
                    "{\"cmd\":\"write_project_asset_file\",\"args\":{\"root\":\"r\",\"relativePath\":\"a\",\"contents\":[1,256]}}\n");
  EXPECT_EQ(r.exit_code, 0);
  std::vector<qm::json> lines;
  std::size_t start = 0;
  // Each output line is parsed as JSON, so any line that isn't a single JSON value fails the test.
  while (start < r.out.size()) {
    const std::size_t end = r.out.find('\n', start);
    lines.push_back(qm::json::parse(r.out.substr(start, end - start)));
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0], (qm::json{{"ok", false},
                                {"error", "invalid args `projectPath` for command `git_status`: command git_status "
                                          "missing required key projectPath"}}));
  EXPECT_EQ(lines[1], (qm::json{{"ok", false}, {"error", "Command Git_status not found"}}));
  EXPECT_EQ(lines[2]["ok"], false);
  EXPECT_TRUE(lines[2]["error"].is_string());
  EXPECT_EQ(lines[3]["error"],
            "invalid args `contents` for command `write_project_asset_file`: invalid value: integer `256`, expected u8");
}

TEST(QmCmd, PluginNamesGoToThePluginRouter) {
  const RunResult r = run("--stdio", "{\"cmd\":\"plugin:fs|exists\",\"args\":{\"path\":\"/\"}}\n"
                               "{\"cmd\":\"plugin:nope|x\",\"args\":{}}\n");
  // Only substrings are checked: the fs request succeeds with some value, and the unknown
  // plug-in's reply mentions its command name.
  EXPECT_NE(r.out.find("{\"ok\":true,\"value\":"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("plugin:nope|x"), std::string::npos) << r.out;
}

// 100,000 nested brackets would exhaust the stack of anything that descends
// one call per level; the tool answers an error line and goes on.
TEST(QmCmd, StdioAnswersDeeplyNestedArgumentsAndKeepsGoing) {
  // The 100,000 open and 100,000 close brackets go into the first two requests' argument values;
  // both are expected to fail at 128 levels, and the third request shows the tool still answers
  // afterwards.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const RunResult r = run("--stdio",
                          "{\"cmd\":\"sanitize_flow_graphs\",\"args\":{\"flows\":{\"f\":{\"id\":\"f\",\"name\":\"n\","
                          "\"nodes\":[{\"id\":\"a\",\"data\":" + deep + "}],\"edges\":[]}}}}\n"
                          "{\"cmd\":\"mcp_call_tool\",\"args\":{\"config\":{\"serverId\":\"s\",\"transport\":\"stdio\"},"
                          "\"toolName\":\"t\",\"arguments\":" + deep + "}}\n"
                          "{\"cmd\":\"git_available\",\"args\":{}}\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "{\"ok\":false,\"error\":\"invalid args `flows` for command `sanitize_flow_graphs`: nested deeper than 128 "
            "levels\"}\n"
            "{\"ok\":false,\"error\":\"invalid args `arguments` for command `mcp_call_tool`: nested deeper than 128 "
            "levels\"}\n"
            "{\"ok\":true,\"value\":true}\n");
}

}  // namespace
