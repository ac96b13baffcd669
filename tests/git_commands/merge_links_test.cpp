// The merge's clean-up never reads or deletes through a link: a draft that
// tracks a folder as a link to somewhere outside, main with a real folder
// there, and an apply stopped right after writing its merge-state file.
#include "git_commands/merge_state.hpp"
#include "git_repository/repository.hpp"
#include "support.hpp"

namespace qm::test {
namespace {

namespace gc = git_commands;
namespace gr = git_repository;

TEST(MergeCleanUp, NeverDeletesThroughALinkTheDraftTracks) {
  TempDir dir;
  const fs::path repo = dir / "repo";
  const fs::path outside = dir / "outside";
  write_file(outside / "x.txt", "bait");
  init_repo(repo);
  write_file(repo / "game/project.json", "{}");
  commit_all(repo, "base");
  git(repo, {"switch", "-q", "-c", "quillmark/d"});
  fs::create_symlink(outside, repo / "game/assets");
  commit_all(repo, "draft links a folder");
  const std::string draft = git(repo, {"rev-parse", "HEAD"});
  git(repo, {"switch", "-q", "main"});
  write_file(repo / "game/assets/x.txt", "bait");
  commit_all(repo, "main has a real folder");
  const std::string main = git(repo, {"rev-parse", "HEAD"});
  git(repo, {"switch", "-q", "quillmark/d"});
  ASSERT_TRUE(fs::is_symlink(repo / "game/assets"));

  auto context = gr::require_repository_context(repo / "game");
  ASSERT_TRUE(context.has_value()) << context.error();
  gc::MergeStateMarker marker{main, draft, "main", "quillmark/d", "game", "", "j", ""};
  ASSERT_TRUE(gc::write_merge_state_marker(context->root, marker).has_value());
  ASSERT_TRUE(gc::undo_interrupted_merge_start(*context).has_value());

  EXPECT_EQ(read_file(outside / "x.txt"), "bait");
  EXPECT_TRUE(fs::is_symlink(repo / "game/assets"));
}

}  // namespace
}  // namespace qm::test
