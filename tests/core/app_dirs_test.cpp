/*
 * Checks how the app_dirs functions pick folders from the environment: QUILLMARK_DATA_DIR wins
 * outright, then an absolute XDG_DATA_HOME, then HOME/.local/share, and the log folder is a logs
 * child of whichever data folder wins. ScopedEnv changes one variable for a block and puts back
 * the earlier state when the block ends, so the inner blocks sit on top of the outer HOME setting.
 */
#include "core/app_dirs.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets or unsets environment variables for one test and restores them.
class ScopedEnv {
 public:
  // The old value is saved before anything changes; a null value unsets the variable, so the code
  // under test sees it absent rather than empty.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1); else unsetenv(name_);
  }

 private:
  // This is the caller's pointer, not a copy, so the name must outlive the object; the tests pass
  // string literals.
  const char* name_;
  // Empty when the variable was unset at construction, so the destructor unsets it again rather
  // than setting it to an empty string.
  std::optional<std::string> old_;
};

TEST(AppDirs, DataFolderFollowsXdgAndOverride) {
  // HOME is set once, outside the blocks, so every expected fallback path below starts with
  // /home/writer.
  ScopedEnv home("HOME", "/home/writer");
  {
    ScopedEnv data("QUILLMARK_DATA_DIR", nullptr);
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(qm::app_dirs::data_dir(), "/home/writer/.local/share/app.quillmark.desktop");
    EXPECT_EQ(qm::app_dirs::log_dir(), "/home/writer/.local/share/app.quillmark.desktop/logs");
    EXPECT_EQ(qm::app_dirs::home_dir(), "/home/writer");
  }
  {
    ScopedEnv data("QUILLMARK_DATA_DIR", nullptr);
    ScopedEnv xdg("XDG_DATA_HOME", "/xdg/data");
    EXPECT_EQ(qm::app_dirs::data_dir(), "/xdg/data/app.quillmark.desktop");
  }
  {
    ScopedEnv data("QUILLMARK_DATA_DIR", nullptr);
    ScopedEnv xdg("XDG_DATA_HOME", "relative/path");  // not absolute: ignored
    EXPECT_EQ(qm::app_dirs::data_dir(), "/home/writer/.local/share/app.quillmark.desktop");
  }
  {
    ScopedEnv data("QUILLMARK_DATA_DIR", "/tmp/qm-data");
    ScopedEnv xdg("XDG_DATA_HOME", "/xdg/data");
    EXPECT_EQ(qm::app_dirs::data_dir(), "/tmp/qm-data");
    EXPECT_EQ(qm::app_dirs::log_dir(), "/tmp/qm-data/logs");
  }
}

TEST(AppDirs, ResourceFolderOverride) {
  ScopedEnv res("QUILLMARK_RESOURCE_DIR", "/opt/qm/resources");
  EXPECT_EQ(qm::app_dirs::resource_dir(), "/opt/qm/resources");
}

}  // namespace
