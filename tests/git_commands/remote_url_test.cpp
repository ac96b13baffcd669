// Remote URLs against the shared fixture (the page checks its URL rows with
// its own parser), local paths, and the origin fingerprint.
#include <fstream>

#include "core/sha256.hpp"
#include "git_commands/remote_url.hpp"
#include "git_repository/repository.hpp"
#include "support.hpp"

namespace qm::test {
namespace {

namespace gc = git_commands;
namespace gr = git_repository;

json load_fixture() {
  std::ifstream in(std::string(QM_TEST_FIXTURES) + "/remote-urls.json");
  return json::parse(in);
}

TEST(RemoteUrls, FixtureRows) {
  const json fixture = load_fixture();
  ASSERT_GT(fixture["rows"].size(), 40u);
  for (const auto& row : fixture["rows"]) {
    const std::string input = row["input"];
    SCOPED_TRACE(row["note"].get<std::string>() + " | " + input);
    auto valid = gc::validate_remote_url(input);
    EXPECT_EQ(valid.has_value(), row["accepted"].get<bool>()) << (valid ? *valid : valid.error());
    if (!valid) {
      EXPECT_EQ(valid.error(), "INVALID_REMOTE_URL");
      continue;
    }
    if (row["kind"] == "path") continue;
    auto normal = gc::normalize_remote_url(input, "/");
    if (row["normalized"].is_null()) {
      EXPECT_FALSE(normal.has_value()) << *normal;
    } else {
      ASSERT_TRUE(normal.has_value()) << normal.error();
      EXPECT_EQ(*normal, row["normalized"].get<std::string>());
    }
  }
}

TEST(RemoteUrls, ValidationReturnsTheTrimmedText) {
  EXPECT_EQ(gc::validate_remote_url("\u3000 git@host:x.git \n").value(), "git@host:x.git");
}

TEST(RemoteUrls, LocalPathsAreMadeCanonical) {
  TempDir dir;
  fs::create_directories(dir / "root" / "sub");
  fs::create_directories(dir / "remote.git");
  fs::create_directory_symlink(dir / "remote.git", dir / "link.git");
  const std::string remote = (dir / "remote.git").string();
  EXPECT_EQ(gc::normalize_remote_url((dir / "link.git").string(), dir / "root").value(), remote);
  EXPECT_EQ(gc::normalize_remote_url("file://" + (dir / "link.git").string(), dir / "root").value(), remote);
  // Relative paths are read from the work-tree root, not the project folder.
  EXPECT_EQ(gc::normalize_remote_url("../remote.git", dir / "root").value(), remote);
  EXPECT_EQ(gc::normalize_remote_url("../../remote.git", dir / "root" / "sub").value(), remote);
  // A missing path is accepted as typed but cannot be normalised.
  EXPECT_TRUE(gc::validate_remote_url("../missing.git").has_value());
  EXPECT_EQ(gc::normalize_remote_url("../missing.git", dir / "root").error(), "INVALID_REMOTE_URL");
  EXPECT_EQ(gc::normalize_remote_url((dir / "missing").string(), dir / "root").error(), "INVALID_REMOTE_URL");
}

TEST(RemoteUrls, PasswordsInTypedUrls) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://user:token@example.com/x.git", true},
      {"ssh://git:secret@example.com/x.git", true},
      {"http://:pw@example.com/x.git", true},
      {"https://user@example.com/x.git", false},
      {"https://user:@example.com/x.git", false},
      {"git@example.com:x.git", false},
      {"/srv/repo.git", false},
  };
  for (const auto& [url, refused] : cases) {
    auto checked = gc::refuse_remote_url_password(url);
    EXPECT_EQ(!checked.has_value(), refused) << url;
    if (!checked) {
      EXPECT_EQ(checked.error(), "REMOTE_URL_HAS_PASSWORD");
    }
  }
}

class OriginFingerprint : public ::testing::Test {
 protected:
  void SetUp() override { init_repo(repo()); }
  fs::path repo() const { return dir_ / "repo"; }
  gr::RepositoryContext context() const {
    return gr::resolve_repository_context(repo()).value().value();
  }
  std::string fingerprint() const {
    auto f = gc::origin_fingerprint(context());
    EXPECT_TRUE(f.has_value()) << f.error();
    return f.value_or("");
  }
  TempDir dir_;
};

TEST_F(OriginFingerprint, OneUrlHashesTheDocumentedInput) {
  git(repo(), {"remote", "add", "origin", "git@Example.COM:team/x.git"});
  const std::string url = "ssh://git@example.com/team/x.git";
  EXPECT_EQ(fingerprint(), sha256_hex(std::string("fetch\0", 6) + url + std::string("\0push\0", 6) + url +
                                      std::string("\0", 1)));
}

TEST_F(OriginFingerprint, PushUrlsAreASetFetchUrlsAList) {
  git(repo(), {"remote", "add", "origin", "https://a.example/x.git"});
  git(repo(), {"config", "--add", "remote.origin.pushurl", "https://p1.example/x.git"});
  git(repo(), {"config", "--add", "remote.origin.pushurl", "https://p2.example/x.git"});
  const std::string both = fingerprint();
  git(repo(), {"config", "--unset-all", "remote.origin.pushurl"});
  git(repo(), {"config", "--add", "remote.origin.pushurl", "https://p2.example/x.git"});
  git(repo(), {"config", "--add", "remote.origin.pushurl", "https://p1.example/x.git"});
  git(repo(), {"config", "--add", "remote.origin.pushurl", "https://p1.example/x.git"});
  EXPECT_EQ(fingerprint(), both);

  git(repo(), {"config", "--add", "remote.origin.url", "https://b.example/x.git"});
  const std::string ab = fingerprint();
  git(repo(), {"config", "--unset-all", "remote.origin.url"});
  git(repo(), {"config", "--add", "remote.origin.url", "https://b.example/x.git"});
  git(repo(), {"config", "--add", "remote.origin.url", "https://a.example/x.git"});
  EXPECT_NE(fingerprint(), ab);
  // Credentials never change it.
  git(repo(), {"config", "--unset-all", "remote.origin.url"});
  git(repo(), {"config", "--add", "remote.origin.url", "https://u:p@b.example/x.git#f"});
  git(repo(), {"config", "--add", "remote.origin.url", "https://a.example/x.git"});
  EXPECT_NE(fingerprint(), ab);
}

TEST_F(OriginFingerprint, MissingOrUnreadableOriginIsChanged) {
  EXPECT_EQ(gc::origin_fingerprint(context()).error(), "DRAFT_ORIGIN_CHANGED");
  git(repo(), {"remote", "add", "origin", "../missing.git"});
  EXPECT_EQ(gc::origin_fingerprint(context()).error(), "DRAFT_ORIGIN_CHANGED");
  fs::create_directories(dir_ / "missing.git");
  EXPECT_EQ(gc::origin_fingerprint(context()).value().size(), 64u);
  git(repo(), {"remote", "set-url", "origin", "ssh:///x.git"});
  EXPECT_EQ(gc::origin_fingerprint(context()).error(), "DRAFT_ORIGIN_CHANGED");
}

}  // namespace
}  // namespace qm::test
