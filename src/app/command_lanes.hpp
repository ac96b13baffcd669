#pragma once
// Which thread a command runs on. Every command runs on the one command
// thread that saves files, one at a time in arrival order, except those that
// wait on a server or a remote: each of them runs on the worker of its lane, so a slow,
// silent or chatty server holds only its own commands. Commands of one lane
// run one at a time, in arrival order.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_thread.hpp"
#include "core/json.hpp"

namespace qm::app {

// "" for the command thread; "mcp:<serverId>" for the MCP commands that talk
// to that server; "mcp-oauth:<url or flow id>" for a sign-in;
// "git-network:<projectPath>" for the git commands that fetch or push, and
// "git-clone:<parentDir>" for a clone. Arguments that do not name their
// server or folder (the command will refuse them) give "".
std::string command_lane(std::string_view command, const json& args);

// The lanes' workers: created on demand, at most `max_workers` of them. A
// worker whose lane has nothing left to do is handed to a new lane; when all
// are busy, a new lane shares the least loaded one (still never the command
// thread).
class CommandLanes {
 public:
  static constexpr std::size_t kDefaultWorkers = 8;
  explicit CommandLanes(std::size_t max_workers = kDefaultWorkers);
  CommandLanes(const CommandLanes&) = delete;
  CommandLanes& operator=(const CommandLanes&) = delete;
  // Stops every worker, waiting for jobs still running.
  ~CommandLanes();

  // Queues a job on the lane's worker (the lane must not be "").
  void post(const std::string& lane, std::function<void()> job);
  // Drops the waiting jobs of every worker; false when a job is still
  // running (the caller decides whether to wait or to end the process).
  bool stop();
  std::size_t worker_count();

 private:
  struct Worker {
    std::string lane;
    std::size_t pending = 0;  // posted and not yet finished
    CommandThread thread;
  };
  Worker& worker_for(const std::string& lane);

  std::size_t max_workers_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::map<std::string, Worker*> by_lane_;
  bool stopped_ = false;
};

}  // namespace qm::app
