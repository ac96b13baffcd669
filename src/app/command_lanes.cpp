#include "app/command_lanes.hpp"

#include <algorithm>
#include <utility>

namespace qm::app {
namespace {

// The server id of an McpServerInvokeConfig argument, as an object or as the
// array of its values.
const json* config_server_id(const json& args) {
  if (!args.is_object()) return nullptr;
  auto config = args.find("config");
  if (config == args.end()) return nullptr;
  if (config->is_object()) {
    auto id = config->find("serverId");
    return id == config->end() ? nullptr : &*id;
  }
  if (config->is_array() && !config->empty()) return &(*config)[0];
  return nullptr;
}

const json* member(const json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto found = args.find(key);
  return found == args.end() ? nullptr : &*found;
}

enum class LaneKey { None, ConfigServer, ServerId, McpUrl, FlowId, ProjectPath, ParentDir };

// The commands that leave the command thread, and where their lane's name
// comes from. Every other command stays on the command thread.
const std::map<std::string_view, std::pair<std::string_view, LaneKey>>& lane_table() {
  static const std::map<std::string_view, std::pair<std::string_view, LaneKey>> table{
      {"mcp_list_tools", {"mcp:", LaneKey::ConfigServer}},
      {"mcp_test_connection", {"mcp:", LaneKey::ConfigServer}},
      {"mcp_call_tool", {"mcp:", LaneKey::ConfigServer}},
      {"mcp_disconnect", {"mcp:", LaneKey::ServerId}},
      {"mcp_oauth_start", {"mcp-oauth:", LaneKey::McpUrl}},
      {"mcp_oauth_finish", {"mcp-oauth:", LaneKey::FlowId}},
      // Git commands that wait on the network: one lane per repository, so
      // they keep their order among themselves while saving goes on. What
      // they do to the repository is still guarded by its locks.
      {"git_fetch", {"git-network:", LaneKey::ProjectPath}},
      {"git_save_draft", {"git-network:", LaneKey::ProjectPath}},
      {"git_push", {"git-network:", LaneKey::ProjectPath}},
      {"git_pull", {"git-network:", LaneKey::ProjectPath}},
      {"git_publish", {"git-network:", LaneKey::ProjectPath}},
      {"git_create_draft", {"git-network:", LaneKey::ProjectPath}},
      {"git_check_draft_close", {"git-network:", LaneKey::ProjectPath}},
      {"git_close_draft", {"git-network:", LaneKey::ProjectPath}},
      {"git_apply_merge", {"git-network:", LaneKey::ProjectPath}},
      {"git_clone", {"git-clone:", LaneKey::ParentDir}},
  };
  return table;
}

}  // namespace

std::string command_lane(std::string_view command, const json& args) {
  auto found = lane_table().find(command);
  if (found == lane_table().end()) return "";
  const auto& [prefix, key] = found->second;
  const json* value = nullptr;
  switch (key) {
    case LaneKey::ConfigServer: value = config_server_id(args); break;
    case LaneKey::ServerId: value = member(args, "serverId"); break;
    case LaneKey::McpUrl: value = member(args, "mcpUrl"); break;
    case LaneKey::FlowId: value = member(args, "flowId"); break;
    case LaneKey::ProjectPath: value = member(args, "projectPath"); break;
    case LaneKey::ParentDir: value = member(args, "parentDir"); break;
    case LaneKey::None: break;
  }
  if (!value || !value->is_string()) return "";
  return std::string(prefix) + value->get<std::string>();
}

CommandLanes::CommandLanes(std::size_t max_workers) : max_workers_(std::max<std::size_t>(1, max_workers)) {}

CommandLanes::~CommandLanes() {
  stop();
  // Each worker's destructor waits for its running job.
}

CommandLanes::Worker& CommandLanes::worker_for(const std::string& lane) {
  if (auto found = by_lane_.find(lane); found != by_lane_.end()) return *found->second;
  Worker* chosen = nullptr;
  // An idle worker changes lanes: its old lane has nothing left to keep in
  // order.
  for (auto& worker : workers_)
    if (worker->pending == 0) {
      chosen = worker.get();
      break;
    }
  if (!chosen && workers_.size() < max_workers_) {
    workers_.push_back(std::make_unique<Worker>());
    chosen = workers_.back().get();
    chosen->thread.start();
  }
  if (!chosen) {
    // Every worker is busy: share the least loaded one; its own lane stays
    // with it, so both keep their order.
    chosen = std::min_element(workers_.begin(), workers_.end(), [](const auto& a, const auto& b) {
               return a->pending < b->pending;
             })->get();
    by_lane_[lane] = chosen;
    return *chosen;
  }
  // The worker leaves its previous lanes.
  for (auto it = by_lane_.begin(); it != by_lane_.end();)
    it = it->second == chosen ? by_lane_.erase(it) : std::next(it);
  chosen->lane = lane;
  by_lane_[lane] = chosen;
  return *chosen;
}

void CommandLanes::post(const std::string& lane, std::function<void()> job) {
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  Worker& worker = worker_for(lane);
  ++worker.pending;
  worker.thread.post([this, &worker, job = std::move(job)] {
    job();
    std::lock_guard done(mutex_);
    --worker.pending;
  });
}

bool CommandLanes::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  bool idle = true;
  for (auto& worker : workers_) idle = worker->thread.stop() && idle;
  return idle;
}

std::size_t CommandLanes::worker_count() {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

}  // namespace qm::app
