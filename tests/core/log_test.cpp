/*
 * Tests the log module. format_line builds a "[date][time][target][LEVEL] message" line in UTC.
 * install and uninstall set up and clear the sink behind the free logging functions, which writes
 * to a file and, if asked, to stdout. The fixture gives each test its own temporary folder,
 * installs with a logs/ file path under it, and uninstalls in TearDown so the next test starts
 * with no sink. Records below INFO are dropped, and nothing sent before install is kept. The file
 * is appended across installs, and is deleted and restarted when the next record would pass 40,000
 * bytes.
 */
#include "core/log.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid and the test name keep tests and parallel runs apart; remove_all clears anything
    // left by an earlier run with the same name.
    dir_ = fs::temp_directory_path() / ("qm-log-test-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    // The logs folder is not made here. install has to create it, and the folder-failure test
    // relies on that.
    file_ = dir_ / "logs" / "Quillmark.log";
  }
  void TearDown() override {
    // Uninstalling first stops the sink from writing into the folder that is about to be removed.
    qm::log::uninstall();
    fs::remove_all(dir_);
  }
  void install(bool to_stdout = false) {
    qm::log::Settings settings;
    settings.to_stdout = to_stdout;
    settings.file = file_;
    ASSERT_TRUE(qm::log::install(settings).has_value());
  }
  fs::path dir_, file_;

 public:
  // Prefix of a line at level INFO with target "t": "[date][time][t][INFO] ".
  static constexpr std::size_t kPrefix = 32;
};

TEST(LogFormat, LineIsBracketedUtcDateTimeTargetLevel) {
  // 2026-03-01T14:05:09Z
  const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1772373909));
  EXPECT_EQ(qm::log::format_line(when, qm::log::Level::Error, "app_lib::project_files", "boom"),
            "[2026-03-01][14:05:09][app_lib::project_files][ERROR] boom");
  EXPECT_EQ(qm::log::format_line(when, qm::log::Level::Warn, "t", "m"), "[2026-03-01][14:05:09][t][WARN] m");
  EXPECT_EQ(qm::log::format_line(when, qm::log::Level::Info, "t", "").size(), LogTest::kPrefix);
}

TEST_F(LogTest, InfoLevelDropsDebugAndWritesErrorToBothOutputs) {
  // Capture starts before install so the stdout sink writes into the capture.
  testing::internal::CaptureStdout();
  install(true);
  qm::log::debug("app_lib::project_files", "not {}", "written");
  qm::log::error("app_lib::project_files", "write failed: {}", 42);
  qm::log::info("app_lib::git_commands", "info line");
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string file = read_file(file_);
  const std::regex error_line(
      R"(^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[app_lib::project_files\]\[ERROR\] write failed: 42\n)");
  for (const std::string& text : {out, file}) {
    EXPECT_TRUE(std::regex_search(text, error_line)) << text;
    EXPECT_EQ(text.find("not written"), std::string::npos);
    EXPECT_NE(text.find("][app_lib::git_commands][INFO] info line\n"), std::string::npos);
  }
  // Both outputs receive the very same bytes, not just the same records.
  EXPECT_EQ(out, file);
}

TEST_F(LogTest, NothingIsWrittenBeforeInstall) {
  qm::log::error("t", "lost");
  install();
  qm::log::error("t", "kept");
  const std::string file = read_file(file_);
  EXPECT_EQ(file.find("lost"), std::string::npos);
  EXPECT_NE(file.find("kept"), std::string::npos);
}

TEST_F(LogTest, FileIsAppendedAcrossRuns) {
  install();
  qm::log::info("t", "first run");
  qm::log::uninstall();
  install();
  qm::log::info("t", "second run");
  const std::string file = read_file(file_);
  EXPECT_NE(file.find("first run"), std::string::npos);
  EXPECT_NE(file.find("second run"), std::string::npos);
}

TEST_F(LogTest, FileStartsAnewWhenTheNextRecordWouldPassTheLimit) {
  install();
  // Two records that fill the file to exactly 40,000 bytes: no new file yet.
  const std::size_t half = 20000 - kPrefix - 1;
  qm::log::info("t", "{}", std::string(half, 'a'));
  qm::log::info("t", "{}", std::string(half, 'b'));
  EXPECT_EQ(fs::file_size(file_), 40000u);
  // One more byte would pass it: the file is deleted and this record begins the new one.
  qm::log::info("t", "next");
  const std::string file = read_file(file_);
  // 32 + 4 + 1 = 37 bytes: the file holds only the new record.
  EXPECT_EQ(file.size(), kPrefix + 4 + 1);
  EXPECT_NE(file.find("[t][INFO] next\n"), std::string::npos);
  EXPECT_EQ(file.find('a'), std::string::npos);
  // No rotated copies are kept.
  EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(LogTest, RecordLongerThanTheLimitIsWrittenWhole) {
  install();
  const std::string big(50000, 'x');
  qm::log::info("t", "{}", big);  // into an empty file
  // A record bigger than the limit on its own is written whole, neither cut nor dropped.
  EXPECT_EQ(fs::file_size(file_), kPrefix + big.size() + 1);
  qm::log::info("t", "small");    // the file is past the limit: starts anew
  EXPECT_EQ(fs::file_size(file_), kPrefix + 5 + 1);
  qm::log::info("t", "{}", big);  // into a non-empty file: deleted, then written whole
  const std::string file = read_file(file_);
  EXPECT_EQ(file.size(), kPrefix + big.size() + 1);
  EXPECT_EQ(file.find("small"), std::string::npos);
}

TEST_F(LogTest, InstallFailsWhenTheLogFolderCannotBeMade) {
  fs::create_directories(dir_);
  // A plain file named logs blocks the folder from being created, so install must return an error
  // carrying the OS error text.
  std::ofstream(dir_ / "logs") << "a file where the folder should be";
  qm::log::Settings settings;
  settings.to_stdout = false;
  settings.file = file_;
  auto st = qm::log::install(settings);
  ASSERT_FALSE(st.has_value());
  EXPECT_NE(st.error().find("(os error "), std::string::npos) << st.error();
}

TEST_F(LogTest, InvalidUtf8InAMessageIsReplaced) {
  install();
  qm::log::error("t", "bad \xFF byte");
  // The invalid byte becomes the UTF-8 replacement character and the rest of the message is kept.
  EXPECT_NE(read_file(file_).find("bad \xEF\xBF\xBD byte"), std::string::npos);
}

}  // namespace
