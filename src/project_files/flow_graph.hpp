#pragma once
// The flow graph as the native side reads it: ids, names and edge ends as
// named fields, everything else kept as opaque JSON. Written back with the
// named fields first, then the other keys in ascending order (nested objects
// sorted as well).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qm::project_files {

struct FlowNodeRaw {
  std::string id;
  json otherKeys = json::object();  // sorted by key
};

struct FlowEdgeRaw {
  std::string id;
  std::string source;
  std::string target;
  std::optional<std::string> sourceHandle;
  std::optional<std::string> targetHandle;
  json otherKeys = json::object();
};

struct FlowGraphRaw {
  std::string id;
  std::string name;
  std::optional<std::string> parentFlowId;
  std::vector<FlowNodeRaw> nodes;
  std::vector<FlowEdgeRaw> edges;
  json otherKeys = json::object();
};

// Readers; errors are the reader's messages ("missing field `id`",
// "invalid type: sequence, expected struct FlowGraphRaw").
Result<FlowNodeRaw> flow_node_from_json(const json& value);
Result<FlowEdgeRaw> flow_edge_from_json(const json& value);
Result<FlowGraphRaw> flow_graph_from_json(const json& value);
// The `flows` argument: an object from flow key to flow.
Result<std::vector<std::pair<std::string, FlowGraphRaw>>> flow_graphs_from_json(const json& value);

ordered_json to_json(const FlowNodeRaw& node);
ordered_json to_json(const FlowEdgeRaw& edge);
ordered_json to_json(const FlowGraphRaw& flow);

struct SanitizeFlowGraphsResult {
  std::vector<std::pair<std::string, FlowGraphRaw>> flows;
  std::uint32_t removedDuplicateEdges = 0;
  std::uint32_t removedOrphanEdges = 0;
};

// Keys in the order flows, removedDuplicateEdges, removedOrphanEdges.
ordered_json to_json(const SanitizeFlowGraphsResult& result);

// Drops, flow by flow, edges whose source or target is not a card of the same
// flow, and every later edge joining the same source, source handle, target
// and target handle (an absent handle counts as "") as an earlier one.
SanitizeFlowGraphsResult sanitize_flow_graphs(std::vector<std::pair<std::string, FlowGraphRaw>> flows);

}  // namespace qm::project_files
