/*
 * Decodes flow graphs from JSON command arguments, writes them back as ordered JSON and removes
 * broken or repeated edges. Each reader walks the object's keys once, fills the named fields and
 * keeps every other key as opaque JSON in otherKeys; a missing required field is reported only
 * after the walk. The writers emit the named fields first and then otherKeys, whose sorted json
 * storage gives ascending key order. sanitize_flow_graphs works on flows that are already decoded
 * and counts what it drops across all of them.
 */
#include "project_files/flow_graph.hpp"

#include <array>
#include <set>
#include <unordered_set>

#include "project_files/json_read.hpp"

namespace qm::project_files {
namespace {

// Only a JSON string is accepted; for example the number 5 gives "invalid type: integer `5`,
// expected a string".
Status read_text(const json& value, std::string& out) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  out = value.get<std::string>();
  return ok();
}

// JSON null clears the field, so an explicit null and an absent key both end as no value; any
// other non-string is an error.
Status read_optional_text(const json& value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return ok();
  }
  std::string text;
  if (auto read = read_text(value, text); !read) return read;
  out = std::move(text);
  return ok();
}

// Reader returns a Result for each element; the first failing element ends the whole list with its
// message and leaves `out` partly filled.
template <class T, class Reader>
Status read_list(const json& value, std::vector<T>& out, Reader reader) {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  out.clear();
  out.reserve(value.size());
  for (const json& element : value) {
    auto item = reader(element);
    if (!item) return std::unexpected(item.error());
    out.push_back(std::move(*item));
  }
  return ok();
}

// Nested values come out with their object keys in ascending order: `json`
// keeps objects sorted, and the conversion walks them in that order.
ordered_json sorted_value(const json& value) { return ordered_json(value); }

// ordered_json keeps insertion order, so these keys follow the named fields already written, in
// the ascending order in which `other` is walked.
void append_other_keys(ordered_json& out, const json& other) {
  for (auto it = other.begin(); it != other.end(); ++it) out[it.key()] = sorted_value(it.value());
}

// Identity of an edge for duplicate detection: both ends and both handles but not the edge id, so
// two edges with different ids can still be duplicates.
struct EdgeKey {
  std::string source, sourceHandle, target, targetHandle;
  bool operator==(const EdgeKey&) const = default;
};

struct EdgeKeyHash {
  // The hash of each part is folded into the seed in turn, together with shifts of the running
  // seed, so the result depends on field order: swapping source and target generally changes it.
  std::size_t operator()(const EdgeKey& k) const {
    std::hash<std::string> h;
    std::size_t seed = 0;
    for (const std::string* part : {&k.source, &k.sourceHandle, &k.target, &k.targetHandle}) {
      seed ^= h(*part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    return seed;
  }
};

}  // namespace

Result<FlowNodeRaw> flow_node_from_json(const json& value) {
  if (!value.is_object()) return fail(invalid_type(value, "struct FlowNodeRaw"));
  FlowNodeRaw node;
  bool has_id = false;
  // Every key other than id is kept verbatim; id is the only field a node requires.
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key() == "id") {
      if (auto read = read_text(it.value(), node.id); !read) return std::unexpected(read.error());
      has_id = true;
    } else {
      node.otherKeys[it.key()] = it.value();
    }
  }
  if (!has_id) return fail(missing_field("id"));
  return node;
}

Result<FlowEdgeRaw> flow_edge_from_json(const json& value) {
  if (!value.is_object()) return fail(invalid_type(value, "struct FlowEdgeRaw"));
  FlowEdgeRaw edge;
  bool has_id = false, has_source = false, has_target = false;
  for (auto it = value.begin(); it != value.end(); ++it) {
    const std::string& key = it.key();
    // read starts as ok, so the shared check after the branches passes for keys that are only
    // stored in otherKeys.
    Status read = ok();
    if (key == "id") {
      read = read_text(it.value(), edge.id);
      has_id = true;
    } else if (key == "source") {
      read = read_text(it.value(), edge.source);
      has_source = true;
    } else if (key == "target") {
      read = read_text(it.value(), edge.target);
      has_target = true;
    } else if (key == "sourceHandle") {
      read = read_optional_text(it.value(), edge.sourceHandle);
    } else if (key == "targetHandle") {
      read = read_optional_text(it.value(), edge.targetHandle);
    } else {
      edge.otherKeys[key] = it.value();
    }
    if (!read) return std::unexpected(read.error());
  }
  // Required fields are checked in the order id, source, target, so an object missing several of
  // them reports id.
  if (!has_id) return fail(missing_field("id"));
  if (!has_source) return fail(missing_field("source"));
  if (!has_target) return fail(missing_field("target"));
  return edge;
}

Result<FlowGraphRaw> flow_graph_from_json(const json& value) {
  if (!value.is_object()) return fail(invalid_type(value, "struct FlowGraphRaw"));
  FlowGraphRaw flow;
  bool has_id = false, has_name = false, has_nodes = false, has_edges = false;
  for (auto it = value.begin(); it != value.end(); ++it) {
    const std::string& key = it.key();
    Status read = ok();
    if (key == "id") {
      read = read_text(it.value(), flow.id);
      has_id = true;
    } else if (key == "name") {
      read = read_text(it.value(), flow.name);
      has_name = true;
    } else if (key == "parentFlowId") {
      read = read_optional_text(it.value(), flow.parentFlowId);
    } else if (key == "nodes") {
      // nodes and edges must be arrays, and one bad card or edge fails the whole flow.
      read = read_list(it.value(), flow.nodes, flow_node_from_json);
      has_nodes = true;
    } else if (key == "edges") {
      read = read_list(it.value(), flow.edges, flow_edge_from_json);
      has_edges = true;
    } else {
      flow.otherKeys[key] = it.value();
    }
    if (!read) return std::unexpected(read.error());
  }
  if (!has_id) return fail(missing_field("id"));
  if (!has_name) return fail(missing_field("name"));
  if (!has_nodes) return fail(missing_field("nodes"));
  if (!has_edges) return fail(missing_field("edges"));
  return flow;
}

// Flows come out in the json object's sorted key order, each paired with its key; the first bad
// flow fails the whole map.
Result<std::vector<std::pair<std::string, FlowGraphRaw>>> flow_graphs_from_json(const json& value) {
  if (!value.is_object()) return fail(invalid_type(value, "a map"));
  std::vector<std::pair<std::string, FlowGraphRaw>> flows;
  flows.reserve(value.size());
  for (auto it = value.begin(); it != value.end(); ++it) {
    auto flow = flow_graph_from_json(it.value());
    if (!flow) return std::unexpected(flow.error());
    flows.emplace_back(it.key(), std::move(*flow));
  }
  return flows;
}

ordered_json to_json(const FlowNodeRaw& node) {
  ordered_json out = ordered_json::object();
  out["id"] = node.id;
  append_other_keys(out, node.otherKeys);
  return out;
}

ordered_json to_json(const FlowEdgeRaw& edge) {
  ordered_json out = ordered_json::object();
  out["id"] = edge.id;
  out["source"] = edge.source;
  out["target"] = edge.target;
  // An absent handle is left out instead of being written as null, so a null that was read in
  // comes back out as a missing key.
  if (edge.sourceHandle) out["sourceHandle"] = *edge.sourceHandle;
  if (edge.targetHandle) out["targetHandle"] = *edge.targetHandle;
  append_other_keys(out, edge.otherKeys);
  return out;
}

ordered_json to_json(const FlowGraphRaw& flow) {
  ordered_json out = ordered_json::object();
  out["id"] = flow.id;
  out["name"] = flow.name;
  if (flow.parentFlowId) out["parentFlowId"] = *flow.parentFlowId;
  ordered_json nodes = ordered_json::array();
  for (const FlowNodeRaw& node : flow.nodes) nodes.push_back(to_json(node));
  out["nodes"] = std::move(nodes);
  ordered_json edges = ordered_json::array();
  for (const FlowEdgeRaw& edge : flow.edges) edges.push_back(to_json(edge));
  out["edges"] = std::move(edges);
  append_other_keys(out, flow.otherKeys);
  return out;
}

// The flows object is filled in vector order, which is the order the reader or the sanitizer
// produced.
ordered_json to_json(const SanitizeFlowGraphsResult& result) {
  ordered_json out = ordered_json::object();
  ordered_json flows = ordered_json::object();
  for (const auto& [key, flow] : result.flows) flows[key] = to_json(flow);
  out["flows"] = std::move(flows);
  out["removedDuplicateEdges"] = result.removedDuplicateEdges;
  out["removedOrphanEdges"] = result.removedOrphanEdges;
  return out;
}

// The flows are taken by value and moved into the result, so edges are filtered in place without
// copying the graphs.
SanitizeFlowGraphsResult sanitize_flow_graphs(
    std::vector<std::pair<std::string, FlowGraphRaw>> flows) {
  SanitizeFlowGraphsResult result;
  for (auto& [key, flow] : flows) {
    std::unordered_set<std::string> node_ids;
    // Node ids are gathered for each flow separately, so an edge that points at a card of another
    // flow counts as an orphan.
    for (const FlowNodeRaw& node : flow.nodes) node_ids.insert(node.id);
    std::unordered_set<EdgeKey, EdgeKeyHash> seen;
    std::vector<FlowEdgeRaw> kept;
    kept.reserve(flow.edges.size());
    for (FlowEdgeRaw& edge : flow.edges) {
      // The orphan check comes first: an edge that is both orphaned and repeated counts only as an
      // orphan and never enters `seen`. In a flow with no cards, every edge is an orphan.
      if (node_ids.empty() || !node_ids.contains(edge.source) || !node_ids.contains(edge.target)) {
        ++result.removedOrphanEdges;
        continue;
      }
      // An absent handle and "" give the same key, so after A->B with no handles, a later A->B
      // with sourceHandle "" is dropped as a duplicate and the first occurrence is kept.
      EdgeKey edge_key{edge.source, edge.sourceHandle.value_or(""), edge.target,
                       edge.targetHandle.value_or("")};
      if (!seen.insert(std::move(edge_key)).second) {
        ++result.removedDuplicateEdges;
        continue;
      }
      kept.push_back(std::move(edge));
    }
    flow.edges = std::move(kept);
  }
  result.flows = std::move(flows);
  return result;
}

}  // namespace qm::project_files
