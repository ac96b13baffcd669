// setup_app installs logging into the application's log folder.
#include "app/setup.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/log.hpp"

namespace {

namespace fs = std::filesystem;

// setup_app is expected to send log lines both to stdout and to the file in the AppHandle's third
// folder. Debug lines are dropped, and error lines are tagged with target and level. uninstall
// runs before the file is read.
TEST(SetupApp, LogsToQuillmarkLogInTheLogFolder) {
  const fs::path dir = fs::temp_directory_path() / ("qm-setup-test-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const qm::app::AppHandle app{dir / "res", dir / "data", dir / "data" / "logs"};
  // Capture starts before setup_app, so everything the installed logger writes to stdout is
  // caught.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(qm::app::setup_app(app).has_value());
  qm::log::debug("app_lib::project_files", "dropped");
  qm::log::error("app_lib::project_files", "WRITE_PROJECT_FILE_FAILED: a.json: denied");
  const std::string out = testing::internal::GetCapturedStdout();
  qm::log::uninstall();
  EXPECT_EQ(qm::app::log_file_path(app), dir / "data" / "logs" / "Quillmark.log");
  std::ifstream in(qm::app::log_file_path(app));
  std::stringstream file;
  file << in.rdbuf();
  for (const std::string& text : {out, file.str()}) {
    EXPECT_NE(text.find("][app_lib::project_files][ERROR] WRITE_PROJECT_FILE_FAILED: a.json: denied\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("dropped"), std::string::npos);
  }
  fs::remove_all(dir);
}

TEST(SetupApp, FailsWhenTheLogFileCannotBeOpened) {
  const fs::path dir = fs::temp_directory_path() / ("qm-setup-fail-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // A folder at the log file's path makes opening the file fail, and the error text is expected to
  // name the file.
  fs::create_directories(dir / "logs" / "Quillmark.log");  // a folder where the file should be
  const qm::app::AppHandle app{dir, dir, dir / "logs"};
  auto status = qm::app::setup_app(app);
  ASSERT_FALSE(status.has_value());
  EXPECT_NE(status.error().find("Quillmark.log"), std::string::npos) << status.error();
  fs::remove_all(dir);
}

}  // namespace
