#pragma once
// Shared by the cloud-collaboration tests: the isolated environment, calls
// through dispatch, and repositories cloned from one bare remote.
#include <sys/stat.h>

#include <optional>

#include "../support/test_env.hpp"
#include "app/dispatch.hpp"
#include "core/json.hpp"

namespace qm::test {

inline app::Reply call(const std::string& name, json args) {
  std::optional<app::Reply> reply;
  app::Request request;
  request.name = name;
  request.body = std::move(args);
  request.responder = app::Responder([&](app::Reply r) { reply = std::move(r); });
  EXPECT_TRUE(app::dispatch_command(std::move(request))) << name;
  EXPECT_TRUE(reply.has_value()) << name;
  return reply ? *reply : app::Reply::failure("no reply");
}

inline std::string error_of(const app::Reply& reply) { return reply.ok ? "" : reply.error; }
inline json value_of(const app::Reply& reply) {
  EXPECT_TRUE(reply.ok) << reply.error;
  return reply.ok ? json::parse(reply.value_json) : json();
}

// Runs git and returns its exit code (output ignored), for runs that may fail.
inline int git_status_code(const fs::path& dir, std::vector<std::string> args) {
  process::Options options;
  options.argv = {"git"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.cwd = dir;
  auto ran = process::run(options);
  return ran ? ran->exit_code : -1;
}

// A bare remote "remote.git" (default branch main) holding one commit with
// `files`, and a clone of it in `clone` with a local identity.
inline void make_remote_and_clone(const fs::path& dir, const fs::path& clone,
                                  const std::vector<std::pair<std::string, std::string>>& files) {
  fs::create_directories(dir / "remote.git");
  git(dir / "remote.git", {"init", "-q", "--bare", "-b", "main"});
  const fs::path seed = dir / "seed";
  init_repo(seed);
  for (const auto& [path, contents] : files) write_file(seed / path, contents);
  commit_all(seed, "first");
  git(seed, {"remote", "add", "origin", (dir / "remote.git").string()});
  git(seed, {"push", "-q", "origin", "main"});
  git(dir, {"clone", "-q", (dir / "remote.git").string(), clone.string()});
  git(clone, {"config", "--local", "user.name", "Test Writer"});
  git(clone, {"config", "--local", "user.email", "writer@example.test"});
}

// An executable script.
inline void write_script(const fs::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

// A pre-receive hook that refuses every push.
inline void refuse_pushes(const fs::path& bare) {
  write_script(bare / "hooks" / "pre-receive", "echo 'pushes are closed' >&2\nexit 1\n");
}

}  // namespace qm::test
