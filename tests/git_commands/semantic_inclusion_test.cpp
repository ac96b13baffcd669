// The semantic inclusion proof on sessions built in memory: one file at a
// time, its base, main and draft texts (or absent, or bytes that are not UTF-8).
#include "git_commands/semantic_inclusion.hpp"
#include "support.hpp"

namespace qm::test {
namespace {

namespace gc = git_commands;
namespace gr = git_repository;

// A side of one file: its text, absent, or bytes that are not UTF-8 (the
// snapshot then holds a blob id but no text).
struct Side {
  std::optional<std::string> text;
  bool utf8 = true;
};
const Side kAbsent{std::nullopt};
Side bytes(std::string raw) { return Side{std::move(raw), false}; }
Side text(std::string t) { return Side{std::move(t)}; }

void put(gr::GitTreeSnapshot& snapshot, const std::string& path, const Side& side) {
  if (!side.text) return;
  // Equal bytes, equal blob ids, as git's are.
  snapshot.blobIds[path] = "blob:" + *side.text;
  if (side.utf8) snapshot.files[path] = *side.text;
}

gc::GitMergeSession session_of(const std::string& path, const Side& base, const Side& main, const Side& draft) {
  gc::GitMergeSession session;
  put(session.base, path, base);
  put(session.main, path, main);
  put(session.draft, path, draft);
  return session;
}

std::string nested(int levels, const std::string& leaf) {
  std::string out;
  for (int i = 0; i < levels; ++i) out += "[";
  out += leaf;
  for (int i = 0; i < levels; ++i) out += "]";
  return out;
}

struct Case {
  std::string name;
  std::string path;
  Side base, main, draft;
  bool included;
};

TEST(SemanticInclusion, ComparisonCases) {
  const std::string flow_base = R"({"nodes":[{"id":"n1","position":{"x":0,"y":0},"data":{"text":"Hi"}}]})";
  const std::string flow_moved = R"({"nodes":[{"id":"n1","position":{"x":5,"y":0},"data":{"text":"Hi"}}]})";
  const std::string flow_moved_other = R"({"nodes":[{"id":"n1","position":{"x":9,"y":9},"data":{"text":"Hi"}}]})";
  const std::string two_nodes = R"({"nodes":[{"id":"a","v":1},{"id":"b","v":2}]})";
  const std::string cards_base = R"({"cards":[{"id":"c1","title":"Cave","updatedAt":"2026-01-01","boardPosition":{"x":0}}]})";
  const std::vector<Case> cases = {
      {"new dialogue line, main rewrote key order and white space", "flows/f.json",
       text(R"({"nodes":[{"id":"n1","data":{"lines":["Hi"]}}]})"),
       text("{\n  \"nodes\" : [ { \"data\" : { \"lines\" : [ \"Hi\", \"Bye\" ] }, \"id\" : \"n1\" } ]\n}\n"),
       text(R"({"nodes":[{"id":"n1","data":{"lines":["Hi","Bye"]}}]})"), true},
      {"meta.updatedAt of project.json", "project.json", text(R"({"meta":{"updatedAt":"a"},"name":"P"})"),
       text(R"({"meta":{"updatedAt":"z"},"name":"P"})"), text(R"({"meta":{"updatedAt":"b"},"name":"P"})"), true},
      {"updatedAt elsewhere is data", "entities/e.json", text(R"({"updatedAt":"a"})"), text(R"({"updatedAt":"a"})"),
       text(R"({"updatedAt":"b"})"), false},
      {"story card updatedAt", "story/story-cards.json", text(cards_base), text(cards_base),
       text(R"({"cards":[{"id":"c1","title":"Cave","updatedAt":"2026-02-02","boardPosition":{"x":0}}]})"), true},
      {"story card moved on the draft only", "story/story-cards.json", text(cards_base), text(cards_base),
       text(R"({"cards":[{"id":"c1","title":"Cave","updatedAt":"2026-01-01","boardPosition":{"x":4}}]})"), false},
      {"story card moved to the same place on both", "story/story-cards.json", text(cards_base),
       text(R"({"cards":[{"id":"c1","title":"Cave","updatedAt":"2026-01-01","boardPosition":{"x":4}}]})"),
       text(R"({"cards":[{"id":"c1","title":"Cave","updatedAt":"2026-01-01","boardPosition":{"x":4}}]})"), true},
      {"flow node moved on the draft only", "flows/f.json", text(flow_base), text(flow_base), text(flow_moved), false},
      {"flow node moved on both sides differently", "flows/f.json", text(flow_base), text(flow_moved_other),
       text(flow_moved), true},
      {"flow node moved on the draft, deleted on main", "flows/f.json", text(flow_base), text(R"({"nodes":[]})"),
       text(flow_moved), false},
      {"cardSize set on the draft only", "flows/f.json", text(flow_base), text(flow_base),
       text(R"({"nodes":[{"id":"n1","position":{"x":0,"y":0},"data":{"text":"Hi","cardSize":"wide"}}]})"), false},
      {"layout key outside the layout path is data", "flows/f.json", text(R"({"position":1})"),
       text(R"({"position":2})"), text(R"({"position":3})"), false},
      {"id array reordered", "flows/f.json", text(two_nodes), text(two_nodes),
       text(R"({"nodes":[{"id":"b","v":2},{"id":"a","v":1}]})"), true},
      {"element added, main holds it with extra keys", "flows/f.json", text(two_nodes),
       text(R"({"nodes":[{"id":"a","v":1},{"id":"b","v":2},{"id":"c","v":3,"extra":true}]})"),
       text(R"({"nodes":[{"id":"a","v":1},{"id":"b","v":2},{"id":"c","v":3}]})"), true},
      {"element added, main has another value", "flows/f.json", text(two_nodes),
       text(R"({"nodes":[{"id":"a","v":1},{"id":"b","v":2},{"id":"c","v":4}]})"),
       text(R"({"nodes":[{"id":"a","v":1},{"id":"b","v":2},{"id":"c","v":3}]})"), false},
      {"key removed, main keeps it", "entities/e.json", text(R"({"a":1,"b":2})"), text(R"({"a":1,"b":2})"),
       text(R"({"a":1})"), false},
      {"key removed, main removed it too", "entities/e.json", text(R"({"a":1,"b":2})"), text(R"({"a":1,"c":3})"),
       text(R"({"a":1})"), true},
      {"id array removed, main emptied it", "flows/f.json", text(two_nodes), text(R"({"nodes":[]})"),
       text(R"({})"), true},
      {"plain array changed, main equal", "entities/e.json", text(R"({"tags":["a","b"]})"),
       text(R"({"tags":["a","b","c"]})"), text(R"({"tags":["a","b","c"]})"), true},
      {"plain array changed, main in another order", "entities/e.json", text(R"({"tags":["a","b"]})"),
       text(R"({"tags":["c","a","b"]})"), text(R"({"tags":["a","b","c"]})"), false},
      {"id array replaced by null on both sides", "flows/f.json", text(two_nodes), text(R"({"nodes":null})"),
       text(R"({"nodes":null})"), false},
      {"object with and without id in one array", "flows/f.json", text(R"({"nodes":[{"id":"a"},{"x":1}]})"),
       text(R"({"nodes":[{"id":"a"},{"x":1}],"n":1})"), text(R"({"nodes":[{"id":"a"},{"x":1}],"n":1})"), false},
      {"id that is not a text", "flows/f.json", text(R"({"n":0})"), text(R"({"n":1,"k":[{"id":7}]})"),
       text(R"({"n":1})"), false},
      {"two records of one id", "flows/f.json", text(R"({"n":0})"), text(R"({"n":1})"),
       text(R"({"n":1,"k":[{"id":"a"},{"id":"a"}]})"), false},
      {"file deleted on the draft and on main", "flows/f.json", text(flow_base), kAbsent, kAbsent, true},
      {"file deleted on the draft only", "flows/f.json", text(flow_base), text(flow_base), kAbsent, false},
      {"file added on the draft, main holds it reformatted", "entities/e.json", kAbsent,
       text("{ \"b\": [1, 2], \"a\": {\"x\": null} }\n"), text(R"({"a":{"x":null},"b":[1,2]})"), true},
      {"file added on the draft, missing in main", "entities/e.json", kAbsent, kAbsent, text(R"({"a":1})"), false},
      {"1 on the draft, 1.0 in main", "entities/e.json", text(R"({"n":0})"), text(R"({"n":1.0})"),
       text(R"({"n":1})"), false},
      {"-0 and 0 are one integer", "entities/e.json", text(R"({"n":5})"), text(R"({"n":0})"), text(R"({"n":-0})"),
       true},
      {"big integer is a float", "entities/e.json", text(R"({"n":0})"), text(R"({"n":1e20})"),
       text(R"({"n":100000000000000000000})"), true},
      {"the last repeated key wins", "entities/e.json", text(R"({"a":1})"), text(R"({"a":3})"),
       text(R"({"a":2,"a":3})"), true},
      {"trailing text on main", "entities/e.json", text(R"({"a":1})"), text(R"({"a":2} x)"), text(R"({"a":2})"),
       false},
      {"a byte-order mark on the draft", "entities/e.json", text(R"({"a":1})"), text(R"({"a":2})"),
       text("\xEF\xBB\xBF{\"a\":2}"), false},
      {"127 levels", "entities/e.json", text("[]"), text(nested(127, "1")), text(nested(127, "1")), true},
      {"128 levels", "entities/e.json", text("[]"), text(nested(128, "1")), text(nested(128, "1")), false},
      {"a bracket inside a text does not nest", "entities/e.json", text("[]"),
       text(nested(120, "\"[[[[[[[[[[\\\"[[[[\"")), text(nested(120, "\"[[[[[[[[[[\\\"[[[[\"")), true},
      {"draft wrote bytes that are not UTF-8, main deleted the file", "entities/e.json", text(R"({"a":1})"), kAbsent,
       bytes("{\"a\":\"\xff\"}"), false},
      {"draft wrote bytes that are not UTF-8, main holds them", "entities/e.json", text(R"({"a":1})"),
       bytes("{\"a\":\"\xff\"}"), bytes("{\"a\":\"\xff\"}"), true},
      {"draft deleted a file that is not UTF-8, main still holds it", "entities/e.json", bytes("\xfe"),
       bytes("\xfe"), kAbsent, false},
      {"main deleted a node whose text the draft changed", "flows/f.json", text(flow_base),
       text(R"({"nodes":[]})"), text(R"({"nodes":[{"id":"n1","position":{"x":0,"y":0},"data":{"text":"Ho"}}]})"),
       false},
      {"a draft without changes", "flows/f.json", text(flow_base), text("broken"), text(flow_base), true},
      {"asset changed, main has the draft's bytes", "assets/pic.png", bytes("\x89P1"), bytes("\x89P2"),
       bytes("\x89P2"), true},
      {"asset changed, main has others", "assets/pic.png", bytes("\x89P1"), bytes("\x89P3"), bytes("\x89P2"),
       false},
      {"JSON below a flow folder compares by bytes", "flows/sub/x.json", text(R"({"a":1})"),
       text(R"({ "a": 2 })"), text(R"({"a":2})"), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gc::draft_semantically_included(session_of(c.path, c.base, c.main, c.draft)), c.included) << c.name;
}

TEST(SemanticInclusion, PathsOnlyMainHoldsAreNotExamined) {
  gc::GitMergeSession session = session_of("flows/a.json", text("{}"), text(R"({"a":1})"), text(R"({"a":1})"));
  put(session.main, "flows/broken.json", text("{"));
  put(session.main, "assets/new.png", bytes("\x89"));
  EXPECT_TRUE(gc::draft_semantically_included(session));
  // One failing path fails the whole draft: a deletion main lacks.
  put(session.base, "assets/old.png", bytes("\x89"));
  put(session.main, "assets/old.png", bytes("\x89"));
  EXPECT_FALSE(gc::draft_semantically_included(session));
}

TEST(SemanticInclusion, ValueEqualityAndKeyPath) {
  const json one = json::parse("1"), one_float = json::parse("1.0"), minus = json::parse("-1");
  EXPECT_FALSE(gc::json_values_equal(&one, &one_float));
  EXPECT_FALSE(gc::json_values_equal(&one, &minus));
  EXPECT_FALSE(gc::json_values_equal(&one, nullptr));
  EXPECT_TRUE(gc::json_values_equal(nullptr, nullptr));
  const json a = json::parse(R"({"x":[1,{"y":"z"}],"w":null})"), b = json::parse(R"({"w":null,"x":[1,{"y":"z"}]})");
  const json c = json::parse(R"({"w":null,"x":[{"y":"z"},1]})");
  EXPECT_TRUE(gc::json_values_equal(&a, &b));
  EXPECT_FALSE(gc::json_values_equal(&a, &c));

  // The key path comes back as it went in, also after a false answer.
  std::vector<std::string> key_path = {"outer"};
  const json base = json::parse(R"({"nodes":[{"id":"n","k":1}]})");
  const json draft = json::parse(R"({"nodes":[{"id":"n","k":2}]})");
  EXPECT_FALSE(gc::compare_project_json_semantically("flows/f.json", &base, &base, &draft, key_path, true));
  EXPECT_EQ(key_path, std::vector<std::string>{"outer"});
}

TEST(SemanticInclusion, WhichPathsAreSemanticFiles) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"project.json", true},
      {"variables.json", true},
      {"assets/assets.json", true},
      {"story/story-cards.json", true},
      {"variables/variables.json", true},
      {"assets/asset-folders.json", true},
      {"documents/document-folders.json", true},
      {"flows/a.json", true},
      {"templates/a b.json", true},
      {"entities/\xC3\xA9l\xC3\xA9.json", true},
      {"sketches/s.json", true},
      {"variables/Cave Night/cave.variables.json", true},
      {"variables/a/x.variables.json", true},
      {"flows/.json", false},
      {"flows/sub/x.json", false},
      {"flows/a.JSON", false},
      {"Flows/a.json", false},
      {"documents/d.json", false},
      {"/project.json", false},
      {"Project.json", false},
      {"assets/pic.png", false},
      {"flows/a\tb.json", false},
      {"flows/a\x7f.json", false},
      {"flows/a\xC2\x85.json", false},
      {"flows/a\xff.json", false},
      {"variables/x.variables.json", false},
      {"variables/a/.variables.json", false},
      {"variables/a/a b.variables.json", false},
      {"variables/a/a\xC2\xA0" "b.variables.json", false},
      {"variables/a/a?.variables.json", false},
      {"variables/a./x.variables.json", false},
      {"variables/a /x.variables.json", false},
      {"variables/./x.variables.json", false},
      {"variables/../x.variables.json", false},
      {"variables//x.variables.json", false},
      {"variables/a:b/x.variables.json", false},
      {"variables/a|b/x.variables.json", false},
      {"variables/a/b/x.variables.json", false},
      {"variables/a/x.json", false},
      {".quillmark/private-notes.json", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(gc::is_semantic_project_file(path), expected) << path;
}

}  // namespace
}  // namespace qm::test
