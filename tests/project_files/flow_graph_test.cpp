/*
 * Tests flow_graphs_from_json, which reads a JSON object of flows into pairs of key and
 * FlowGraphRaw, sanitize_flow_graphs, which drops orphan and duplicate edges and counts each kind,
 * and to_json, which writes flows and results back. read_flows parses text and records a read
 * failure without stopping the test; edge_ids lists a flow's edge ids in order for comparison. The
 * cases cover how orphans and duplicates are judged, the field order of written JSON, and each
 * reader error message.
 */
#include "project_files/flow_graph.hpp"

#include <gtest/gtest.h>

namespace qm::project_files {
namespace {

// On a read failure the test is marked failed and an empty list is returned, so the caller's later
// checks still run.
std::vector<std::pair<std::string, FlowGraphRaw>> read_flows(const char* text) {
  auto flows = flow_graphs_from_json(json::parse(text));
  EXPECT_TRUE(flows) << (flows ? "" : flows.error());
  return flows ? *flows : std::vector<std::pair<std::string, FlowGraphRaw>>{};
}

std::vector<std::string> edge_ids(const FlowGraphRaw& flow) {
  std::vector<std::string> ids;
  for (const auto& edge : flow.edges) ids.push_back(edge.id);
  return ids;
}

TEST(SanitizeFlowGraphs, OrphansAreJudgedWithinTheirOwnFlow) {
  auto result = sanitize_flow_graphs(read_flows(R"({
    "f1": {"id": "f1", "name": "One", "nodes": [{"id": "a"}, {"id": "b"}], "edges": [
      {"id": "keep", "source": "a", "target": "b"},
      {"id": "cross", "source": "a", "target": "c"},
      {"id": "gone", "source": "x", "target": "b"}]},
    "f2": {"id": "f2", "name": "Two", "nodes": [{"id": "c"}], "edges": [
      {"id": "back", "source": "c", "target": "a"}]},
    "f3": {"id": "f3", "name": "Empty", "nodes": [], "edges": [
      {"id": "e", "source": "a", "target": "a"}]}})"));
  // Four edges are orphans: cross and gone in f1, back in f2, e in f3. cross and back name nodes
  // that exist only in the other flow, and f3 has no nodes at all, so only keep survives.
  EXPECT_EQ(result.removedOrphanEdges, 4u);
  EXPECT_EQ(result.removedDuplicateEdges, 0u);
  ASSERT_EQ(result.flows.size(), 3u);
  // result.flows[0] is f1 here, and only keep is left of its three edges.
  EXPECT_EQ(edge_ids(result.flows[0].second), std::vector<std::string>{"keep"});
  EXPECT_TRUE(result.flows[1].second.edges.empty());
  EXPECT_TRUE(result.flows[2].second.edges.empty());
}

TEST(SanitizeFlowGraphs, DuplicatesAreJudgedByTheFourEnds) {
  // Edges are compared by source, target, sourceHandle and targetHandle; e2 differs from e1 only
  // by label and is still a repeat, while e4 differs in targetHandle and stays.
  auto result = sanitize_flow_graphs(read_flows(R"({
    "f": {"id": "f", "name": "F",
      "nodes": [{"id": "a"}, {"id": "b"}, {"id": "a|b"}, {"id": "c|"}, {"id": "c"}],
      "edges": [
        {"id": "e1", "source": "a", "target": "b", "sourceHandle": "right", "targetHandle": "left"},
        {"id": "e2", "source": "a", "target": "b", "sourceHandle": "right", "targetHandle": "left", "label": "x"},
        {"id": "e3", "source": "a", "target": "b", "sourceHandle": "right", "targetHandle": "left"},
        {"id": "e4", "source": "a", "target": "b", "sourceHandle": "right", "targetHandle": "top"},
        {"id": "e5", "source": "b", "target": "a"},
        {"id": "e6", "source": "b", "target": "a", "sourceHandle": ""},
        {"id": "e7", "source": "b", "target": "a", "sourceHandle": null, "targetHandle": null},
        {"id": "p1", "source": "a|b", "target": "c"},
        {"id": "p2", "source": "a", "sourceHandle": "b", "target": "c"},
        {"id": "q1", "source": "a", "target": "c|", "targetHandle": ""},
        {"id": "q2", "source": "a", "target": "c", "targetHandle": "|"}]}})"));
  // e2, e3 repeat e1; e6, e7 repeat e5 (absent, empty and null handles are
  // the same end). Ids holding "|" never collide with handles.
  EXPECT_EQ(result.removedDuplicateEdges, 4u);
  EXPECT_EQ(result.removedOrphanEdges, 0u);
  // p1 and p2 would both read a|b then c if their ends were simply joined with a bar, and q1 and
  // q2 alike; all four stay.
  EXPECT_EQ(edge_ids(result.flows[0].second),
            (std::vector<std::string>{"e1", "e4", "e5", "p1", "p2", "q1", "q2"}));
}

// Written JSON lists id, name, parentFlowId, nodes and edges first, then the other keys sorted;
// nested objects are sorted too.
TEST(FlowGraphRaw, WrittenWithNamedFieldsFirstThenSortedKeys) {
  auto flows = read_flows(R"({"f": {
      "zeta": {"b": 1, "a": [3, {"d": null, "c": 2.5}]}, "edges": [
        {"weight": 2, "targetHandle": null, "target": "b", "sourceHandle": "", "source": "a", "id": "e", "kind": "x"}],
      "nodes": [{"type": "dialogue", "position": {"y": 2, "x": 1}, "id": "a", "data": {"z": 1, "label": "A"}},
                {"id": "b"}],
      "parentFlowId": null, "name": "F", "id": "f", "alpha": 18446744073709551615, "big": -5}})");
  auto result = sanitize_flow_graphs(std::move(flows));
  // Traced: node a puts id first, then data, position and type sorted; edge e puts id, source,
  // target, sourceHandle first, then kind and weight; the null targetHandle and null parentFlowId
  // are dropped while the empty sourceHandle is kept; alpha keeps the full 64-bit maximum and big
  // stays negative.
  EXPECT_EQ(dump_compact(to_json(result)),
            R"({"flows":{"f":{"id":"f","name":"F","nodes":[)"
            R"({"id":"a","data":{"label":"A","z":1},"position":{"x":1,"y":2},"type":"dialogue"},{"id":"b"}],)"
            R"("edges":[{"id":"e","source":"a","target":"b","sourceHandle":"","kind":"x","weight":2}],)"
            R"("alpha":18446744073709551615,"big":-5,"zeta":{"a":[3,{"c":2.5,"d":null}],"b":1}}},)"
            R"("removedDuplicateEdges":0,"removedOrphanEdges":0})");
  auto with_parent = read_flows(R"({"g": {"id": "g", "name": "G", "parentFlowId": "f", "nodes": [], "edges": []}})");
  // A parent id that is set is written between name and nodes.
  EXPECT_EQ(dump_compact(to_json(with_parent[0].second)),
            R"({"id":"g","name":"G","parentFlowId":"f","nodes":[],"edges":[]})");
}

TEST(FlowGraphRaw, EmptyFlowsGiveEmptyResult) {
  // An empty input gives an empty flows object and both counts at zero.
  auto result = sanitize_flow_graphs(read_flows("{}"));
  EXPECT_EQ(dump_compact(to_json(result)),
            R"({"flows":{},"removedDuplicateEdges":0,"removedOrphanEdges":0})");
}

TEST(FlowGraphRaw, ReaderErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Errors name the first fault met: a missing field by name, a wrong type with the value found
  // and the kind expected, and an array where an object is needed, at the top, for a flow or for a
  // node.
  const Case cases[] = {
      {R"([])", "invalid type: sequence, expected a map"},
      {R"({"f": []})", "invalid type: sequence, expected struct FlowGraphRaw"},
      {R"({"f": {"name": "F", "nodes": [], "edges": []}})", "missing field `id`"},
      {R"({"f": {"id": "f", "nodes": [], "edges": []}})", "missing field `name`"},
      {R"({"f": {"id": "f", "name": "F", "edges": []}})", "missing field `nodes`"},
      {R"({"f": {"id": "f", "name": "F", "nodes": []}})", "missing field `edges`"},
      {R"({"f": {"id": 5, "name": "F", "nodes": [], "edges": []}})",
       "invalid type: integer `5`, expected a string"},
      {R"({"f": {"id": "f", "name": "F", "nodes": [{"kind": "x"}], "edges": []}})",
       "missing field `id`"},
      {R"({"f": {"id": "f", "name": "F", "nodes": [7], "edges": []}})",
       "invalid type: integer `7`, expected struct FlowNodeRaw"},
      {R"({"f": {"id": "f", "name": "F", "nodes": [], "edges": [{"id": "e", "target": "a"}]}})",
       "missing field `source`"},
      {R"({"f": {"id": "f", "name": "F", "nodes": [], "edges": [{"id": "e", "source": "a", "target": "b", "sourceHandle": 1}]}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"f": {"id": "f", "name": "F", "nodes": [], "edges": {}}})",
       "invalid type: map, expected a sequence"},
  };
  // Each case must fail and give exactly its message.
  for (const Case& c : cases) {
    auto flows = flow_graphs_from_json(json::parse(c.text));
    ASSERT_FALSE(flows) << c.text;
    EXPECT_EQ(flows.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace qm::project_files
