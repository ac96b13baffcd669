// The git runner: decoding of both streams, the missing-developer-tools
// phrases, start failures, the fixed environment, and the once-only probe.
#include <sys/stat.h>

#include "git_repository/git_runner.hpp"
#include "test_support.hpp"

namespace qm::test {
namespace {

using git_repository::run_git;

// A fake `git` that prints $FAKE_OUT and $FAKE_ERR (printf formats, so octal
// escapes give arbitrary bytes) and exits with $FAKE_CODE. With "envcheck" as
// its first argument it prints its environment and what it read on stdin.
class FakeGit : public ::testing::Test {
 protected:
  // Builds the fake script in a fresh temporary folder, makes it executable, and puts that folder
  // first on the search path, so run_git finds this script before any system git. /usr/bin and
  // /bin stay after it so the script's sh, printf, cat and wc still resolve.
  void SetUp() override {
    fs::create_directories(bin_.path());
    // The script uses FAKE_OUT and FAKE_ERR as printf formats. So the tables below write "\\n" in
    // C++ to hand printf a backslash-n, which it turns into a newline, and "\\377" to produce the
    // byte 0xFF. FAKE_CODE defaults to 0 when unset. When FAKE_LOG is set, every run appends one
    // "run" line to it.
    write_file(bin_ / "git",
               "#!/bin/sh\n"
               "[ -n \"$FAKE_LOG\" ] && echo run >> \"$FAKE_LOG\"\n"
               "if [ \"$1\" = envcheck ]; then\n"
               "  printf 'prompt=%s lc=%s lang=%s stdin=%s args=%s' \"$GIT_TERMINAL_PROMPT\" \"$LC_ALL\" "
               "\"$LANG\" \"$(cat | wc -c)\" \"$#\"\n"
               "  exit 0\n"
               "fi\n"
               "printf \"$FAKE_OUT\"\n"
               "printf \"$FAKE_ERR\" >&2\n"
               "exit ${FAKE_CODE:-0}\n");
    ::chmod((bin_ / "git").c_str(), 0755);
    // Held through a pointer so TearDown can restore the search path at a chosen moment rather
    // than at member destruction.
    path_ = std::make_unique<PathOverride>(bin_.path().string() + ":/usr/bin:/bin");
  }
  void TearDown() override {
    // Restores the previous search path first, then clears every variable the script reads, so one
    // test's output or exit code cannot leak into the next.
    path_.reset();
    for (const char* name : {"FAKE_OUT", "FAKE_ERR", "FAKE_CODE", "FAKE_LOG"}) ::unsetenv(name);
  }
  TempDir bin_;
  std::unique_ptr<PathOverride> path_;
};

struct DecodeCase {
  const char* name;
  const char* out;
  const char* err;
  const char* code;
  bool is_error;              // run_git fails (GIT_NOT_FOUND)
  // When is_error is true this holds the whole expected error string, and want_stderr and
  // want_success are not checked.
  const char* want_stdout;    // or the error text when is_error
  const char* want_stderr;
  bool want_success;
};

// Each row reconfigures the same fake through the environment and calls run_git once. Trailing
// CR/LF runs are stripped from stdout, but a leading break and surrounding spaces stay. Stderr is
// trimmed of whitespace on both ends, and invalid bytes become U+FFFD. A missing-developer-tools
// phrase in stderr turns a failed run into a GIT_NOT_FOUND error, whatever its case, but stays
// plain stderr when the exit code is 0. Any other non-zero exit is still a result, with success
// false.
TEST_F(FakeGit, DecodesOutputsAsSpecified) {
  const DecodeCase cases[] = {
      {"crlf after branch", "main\\r\\n", "", "0", false, "main", "", true},
      {"mixed trailing breaks", "  x  \\n\\n\\r\\n", "", "0", false, "  x  ", "", true},
      {"only line breaks", "\\r\\r\\n\\n", "", "0", false, "", "", true},
      {"leading break kept", "\\nvalue", "", "0", false, "\nvalue", "", true},
      {"stderr trimmed", "", "\\n   fatal: bad thing \\t\\n", "128", false, "", "fatal: bad thing", false},
      {"invalid utf-8 replaced", "a\\377b\\n", "\\300x", "1", false, "a\xEF\xBF\xBD" "b", "\xEF\xBF\xBDx", false},
      {"developer path on failure", "", "  xcrun: error: invalid active developer path (/x)\\n", "1",
       true, "GIT_NOT_FOUND: xcrun: error: invalid active developer path (/x)", "", false},
      {"developer path on success", "ok", "xcrun: error: invalid active developer path", "0", false, "ok",
       "xcrun: error: invalid active developer path", true},
      {"capitals still count", "", "NO DEVELOPER TOOLS WERE FOUND", "1", true,
       "GIT_NOT_FOUND: NO DEVELOPER TOOLS WERE FOUND", "", false},
      {"xcode-select", "", "Run Xcode-Select --install", "69", true,
       "GIT_NOT_FOUND: Run Xcode-Select --install", "", false},
      {"other failure is a result", "partial", "error: nope", "2", false, "partial", "error: nope", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("FAKE_OUT", c.out, 1);
    ::setenv("FAKE_ERR", c.err, 1);
    ::setenv("FAKE_CODE", c.code, 1);
    // The working folder is just the fake's own folder; only the environment decides what comes
    // back.
    auto result = run_git(bin_.path(), {"status"});
    if (c.is_error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.want_stdout);
      continue;
    }
    // Streams the error text so an unexpected GIT_NOT_FOUND shows what run_git reported.
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->stdout_text, c.want_stdout);
    EXPECT_EQ(result->stderr_text, c.want_stderr);
    EXPECT_EQ(result->success, c.want_success);
  }
}

// The fake's envcheck branch reports GIT_TERMINAL_PROMPT, LC_ALL, LANG, the byte count read on
// stdin, and its argument count. Four arguments, despite spaces, quotes and shell metacharacters,
// show each vector element reaches git as one argument with no shell splitting. stdin=0 shows git
// reads nothing on stdin.
TEST_F(FakeGit, FixedEnvironmentEmptyStdinAndOneArgumentPerElement) {
  auto result = run_git(bin_.path(), {"envcheck", "two words", "it's \"quoted\"", "$HOME;|&"});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->stdout_text, "prompt=0 lc=C lang=C stdin=0 args=4");
}

// FAKE_LOG makes each fake run add one line to runs.log. The two calls must agree and together add
// at most one line. Zero is allowed: if an earlier test in this process already probed, neither
// call starts git.
TEST_F(FakeGit, AvailabilityIsProbedAtMostOncePerProcess) {
  const fs::path log = bin_ / "runs.log";
  ::setenv("FAKE_LOG", log.c_str(), 1);
  ::setenv("FAKE_CODE", "0", 1);
  const bool first = git_repository::git_available();
  const bool second = git_repository::git_available();
  EXPECT_EQ(first, second);
  // The log only exists if the fake actually ran.
  std::string runs = fs::exists(log) ? read_file(log) : "";
  EXPECT_LE(std::count(runs.begin(), runs.end(), '\n'), 1);
}

// probe_git_version is called directly, and its answer follows FAKE_CODE on each call: exit 1
// gives false, exit 0 gives true.
TEST_F(FakeGit, ProbeIsFalseWhenGitExitsNonZero) {
  ::setenv("FAKE_CODE", "1", 1);
  EXPECT_FALSE(git_repository::probe_git_version());
  ::setenv("FAKE_CODE", "0", 1);
  EXPECT_TRUE(git_repository::probe_git_version());
}

// Not a FakeGit test, so the real search path is in force until empty_path below replaces it.
TEST(GitRunner, StartFailuresAreGitNotFound) {
  TempDir dir;
  // A working folder that does not exist.
  auto missing = run_git(dir / "nope", {"--version"});
  ASSERT_FALSE(missing.has_value());
  // A working folder that does not exist makes the start fail, and the OS error text follows the
  // GIT_NOT_FOUND prefix.
  EXPECT_EQ(missing.error(), "GIT_NOT_FOUND: No such file or directory (os error 2)");
  // No git anywhere on the search path.
  PathOverride empty_path((dir / "empty-bin").string());
  auto no_git = run_git(dir.path(), {"--version"});
  ASSERT_FALSE(no_git.has_value());
  // Only the prefix is checked, because the rest of the text depends on how the start failed.
  EXPECT_TRUE(no_git.error().starts_with("GIT_NOT_FOUND: ")) << no_git.error();
  // The probe reports false instead of an error when git cannot be started at all.
  EXPECT_FALSE(git_repository::probe_git_version());
}

// Comparing the dumped string checks key order as well as content: success, stdout, stderr, in
// that order and not sorted. Note that the JSON keys are stdout and stderr, while the fields are
// stdout_text and stderr_text.
TEST(GitRunner, ResultJsonKeepsKeyOrder) {
  git_repository::GitCommandResult result{false, "out", "err"};
  EXPECT_EQ(git_repository::to_json(result).dump(), R"({"success":false,"stdout":"out","stderr":"err"})");
}

}  // namespace
}  // namespace qm::test
