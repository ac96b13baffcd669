// A save killed at any moment leaves every file whole: old bytes or new
// bytes, never a truncated or mixed file, and no temporary file survives the
// next save.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "core/json.hpp"
#include "core/process.hpp"
#include "project_files/atomic_file.hpp"
#include "project_files/batch_writer.hpp"
#include "saver_content.hpp"
#include "support.hpp"

namespace qm::project_files {
namespace {

using pf_test::Folder;
namespace fs = std::filesystem;

constexpr int kFiles = 40;
constexpr int kBytes = 24 * 1024;
constexpr int kKills = 200;

TEST(KillTest, EveryFileStaysWholeWhenTheSaverIsKilled) {
  Folder dir;
  fs::path root = dir / "project";
  std::vector<ProjectFile> initial;
  for (int i = 0; i < kFiles; ++i) {
    initial.push_back({pf_test::saver_path(i), pf_test::saver_content(i, 0, kBytes)});
  }
  ASSERT_TRUE(apply_project_file_changes(root, initial, {}));

  std::mt19937 rng(12345);
  // Kills land anywhere in the first ~two saves. A loaded machine starts the
  // saver and runs git more slowly, so the window widens until both versions
  // have been seen.
  int max_delay_ms = 120;
  int versions_seen[2] = {0, 0};
  for (int kill = 0; kill < kKills; ++kill) {
    if (kill > 0 && kill % 20 == 0 && (versions_seen[0] == 0 || versions_seen[1] == 0)) {
      max_delay_ms = std::min(max_delay_ms * 2, 8000);
    }
    std::uniform_int_distribution<int> delay_ms(0, max_delay_ms);
    process::Options options;
    options.argv = {QM_BATCH_SAVER, root.string(), std::to_string(kFiles), std::to_string(kBytes)};
    auto child = process::Child::spawn(options, false);
    ASSERT_TRUE(child) << child.error();
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(rng)));
    child->kill_group(SIGKILL);
    child->wait();

    for (int i = 0; i < kFiles; ++i) {
      std::string bytes = pf_test::read_file(root / pf_test::saver_path(i));
      bool old_bytes = bytes == pf_test::saver_content(i, 0, kBytes);
      bool new_bytes = bytes == pf_test::saver_content(i, 1, kBytes);
      ASSERT_TRUE(old_bytes || new_bytes) << "kill " << kill << ", file " << i << ": "
                                          << bytes.size() << " bytes";
      ASSERT_TRUE(json::accept(bytes));
      ++versions_seen[new_bytes ? 1 : 0];
    }
  }
  // The kills landed at different points of the loop.
  EXPECT_GT(versions_seen[0], 0);
  EXPECT_GT(versions_seen[1], 0);

  // The next save clears whatever a killed save left in the temporary folder.
  ASSERT_TRUE(apply_project_file_changes(root, initial, {}));
  for (const std::string& entry : pf_test::tree(root)) {
    EXPECT_EQ(entry.find(kTempPrefix), std::string::npos) << entry;
  }
}

}  // namespace
}  // namespace qm::project_files
