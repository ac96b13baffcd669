// Two people on one machine: root and `nobody` save their own projects in
// turn, with the same temporary folder, through the real qm-cmd tool. Each
// one's repository locks live in a folder of their own; a lock folder root
// that someone else made, or a link put in its place, is refused before
// anything is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/json.hpp"
#include "core/process.hpp"

namespace {

namespace fs = std::filesystem;
using qm::json;

constexpr uid_t kNobody = 65534;

class TwoUsers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv";
    char pattern[] = "/tmp/qm-two-users-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    shared_ = pattern;
    ::chmod(shared_.c_str(), 0755);
    // The shared temporary folder, as /tmp is: everyone may create, no one
    // may remove what another made.
    fs::create_directories(shared_ / "tmp");
    ::chmod((shared_ / "tmp").c_str(), 01777);
    for (const char* who : {"root", "nobody"}) {
      for (const char* what : {"project", "data", "home"}) {
        const fs::path p = shared_ / who / what;
        fs::create_directories(p);
        if (std::string(who) == "nobody") {
          ASSERT_EQ(::chown((shared_ / who).c_str(), kNobody, kNobody), 0);
          ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
        }
      }
    }
  }
  void TearDown() override {
    std::error_code ec;
    if (!shared_.empty()) fs::remove_all(shared_, ec);
  }

  // One save of `contents` into the user's project; the tool's output line.
  std::string save(const std::string& who, const std::string& contents) {
    const fs::path home = shared_ / who;
    json args{{"root", (home / "project").string()}, {"files", json::array({json::array({"story.json", contents})})}};
    qm::process::Options options;
    if (who == "nobody") {
      options.argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    options.argv.push_back(std::string(QM_BINARY_ROOT) + "/tools/qm-cmd/qm-cmd");
    options.argv.push_back("write_project_files");
    options.argv.push_back(args.dump());
    options.env_set = {{"TMPDIR", (shared_ / "tmp").string()},
                       {"HOME", (home / "home").string()},
                       {"QUILLMARK_DATA_DIR", (home / "data").string()},
                       {"GIT_CONFIG_NOSYSTEM", "1"}};
    options.env_unset = {"XDG_RUNTIME_DIR", "GIT_CONFIG_GLOBAL", "XDG_DATA_HOME"};
    auto ran = qm::process::run(options);
    EXPECT_TRUE(ran.has_value());
    if (!ran) return {};
    std::string out = ran->stdout_data;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  std::string story_of(const std::string& who) {
    std::ifstream in(shared_ / who / "project" / "story.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path shared_;
};

TEST_F(TwoUsers, BothSaveInTurnWithTheSameTemporaryFolder) {
  for (int round = 1; round <= 2; ++round) {
    for (const std::string who : {"root", "nobody"}) {
      const std::string contents = who + " " + std::to_string(round);
      EXPECT_EQ(save(who, contents), "null") << who << " round " << round;
      EXPECT_EQ(story_of(who), contents);
    }
  }
  // Each kept their locks apart, in a folder only they can enter.
  for (uid_t uid : {uid_t(0), kNobody}) {
    struct stat st {};
    const fs::path root = shared_ / "tmp" / ("quillmark-repository-locks-" + std::to_string(uid));
    ASSERT_EQ(::lstat(root.c_str(), &st), 0) << root;
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

TEST_F(TwoUsers, ALockRootMadeBySomeoneElseOrALinkIsRefused) {
  const fs::path nobody_root = shared_ / "tmp" / "quillmark-repository-locks-65534";
  ASSERT_EQ(save("nobody", "first"), "null");
  std::error_code ec;
  fs::remove_all(nobody_root, ec);

  // Root got there first and made the folder nobody would use.
  fs::create_directory(nobody_root);
  ::chmod(nobody_root.c_str(), 0777);
  std::string refused = save("nobody", "second");
  EXPECT_EQ(refused, json("LOCKS_FOLDER_UNSAFE: " + nobody_root.string() + ": it belongs to user 0").dump());
  EXPECT_EQ(story_of("nobody"), "first");

  // A link in its place, even to a folder nobody owns.
  fs::remove_all(nobody_root, ec);
  fs::create_directory_symlink(shared_ / "nobody" / "data", nobody_root);
  refused = save("nobody", "third");
  EXPECT_EQ(refused, json("LOCKS_FOLDER_UNSAFE: " + nobody_root.string() + ": it is a link").dump());
  EXPECT_EQ(story_of("nobody"), "first");
}

}  // namespace
