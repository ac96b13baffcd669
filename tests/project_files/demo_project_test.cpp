/*
 * Tests ensure_demo_project_in, which copies a sample project from a resources folder into a data
 * folder unless a copy there already holds project.json, and ensure_demo_project, which finds both
 * folders from the environment and the build. make_sample builds a small sample for most tests.
 * The ShippedDemo test checks the real demo in the source tree instead: stable JSON formatting,
 * its fixed manifest identity, file names that match ids, and flows that sanitize_flow_graphs
 * leaves unchanged.
 */
#include "project_files/demo_project.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <set>

#include "core/json.hpp"
#include "project_files/flow_graph.hpp"
#include "support.hpp"

namespace qm::project_files {
namespace {

using pf_test::Folder;
using pf_test::read_file;
using pf_test::tree;
using pf_test::write_file;
namespace fs = std::filesystem;

// QM_SOURCE_ROOT comes from the build; this is the demo as kept in the source tree, read directly
// rather than copied.
const fs::path kShippedDemo = fs::path(QM_SOURCE_ROOT) / "demo-projects" / "QuillmarkDemo";

// The sample holds a manifest, one flow and an empty folder, so the copy of a folder without files
// is checked too.
void make_sample(const fs::path& resources) {
  fs::path demo = resources / "demo-projects" / "QuillmarkDemo";
  write_file(demo / "project.json", "{\"v\":1}\n");
  write_file(demo / "flows" / "f.json", "{}\n");
  fs::create_directories(demo / "empty");
}

TEST(EnsureDemoProject, CopiesOnceThenReturnsTheSameFolder) {
  Folder data, resources;
  make_sample(resources.path());
  fs::path target = data / "demo-projects" / "QuillmarkDemo";
  auto first = ensure_demo_project_in(data.path(), resources.path());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, target.string());
  EXPECT_EQ(tree(target), (std::vector<std::string>{"empty/", "flows/", "flows/f.json", "project.json"}));

  // Later calls neither read the sample nor copy again: the user's edits stay.
  write_file(target / "flows" / "f.json", "edited");
  // Adding g.json to the sample after the first copy shows whether the second call copies again;
  // it must not.
  write_file(resources / "demo-projects" / "QuillmarkDemo" / "flows" / "g.json", "new in sample");
  auto second = ensure_demo_project_in(data.path(), resources.path());
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(read_file(target / "flows" / "f.json"), "edited");
  EXPECT_FALSE(fs::exists(target / "flows" / "g.json"));

  // Without project.json the folder is copied over; other files stay.
  fs::remove(target / "project.json");
  write_file(target / "mine.txt", "mine");
  ASSERT_TRUE(ensure_demo_project_in(data.path(), resources.path()));
  EXPECT_EQ(read_file(target / "flows" / "f.json"), "{}\n");
  EXPECT_EQ(read_file(target / "mine.txt"), "mine");
  EXPECT_TRUE(fs::exists(target / "flows" / "g.json"));
}

TEST(EnsureDemoProject, MissingSampleCreatesNothing) {
  Folder data, resources;
  auto result = ensure_demo_project_in(data.path(), resources.path());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "DEMO_PROJECT_MISSING: " + (resources / "demo-projects" / "QuillmarkDemo").string());
  // A failed lookup leaves the data folder empty; no target folder is made.
  EXPECT_TRUE(tree(data.path()).empty());
}

TEST(EnsureDemoProject, SkipsLinksFifosAndSockets) {
  Folder data, resources;
  make_sample(resources.path());
  fs::path demo = resources / "demo-projects" / "QuillmarkDemo";
  // The sample gains a link to a file, a link to the filesystem root, a FIFO and a bound Unix
  // socket; the copy must succeed and include none of them.
  fs::create_symlink("/etc/passwd", demo / "link");
  fs::create_directory_symlink("/", demo / "dirlink");
  ASSERT_EQ(::mkfifo((demo / "fifo").c_str(), 0644), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock_path = (demo / "sock").string();
  // The length check keeps the strcpy below within sun_path, including the terminating NUL.
  ASSERT_LT(sock_path.size(), sizeof(addr.sun_path));
  std::strcpy(addr.sun_path, sock_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  ASSERT_TRUE(ensure_demo_project_in(data.path(), resources.path()));
  ::close(sock);
  EXPECT_EQ(tree(data / "demo-projects" / "QuillmarkDemo"),
            (std::vector<std::string>{"empty/", "flows/", "flows/f.json", "project.json"}));
}

// A copy that fails part-way never leaves project.json behind, so the next
// start copies again instead of taking the partial folder for the demo.
TEST(EnsureDemoProject, ProjectJsonIsCopiedLast) {
  Folder data, resources;
  make_sample(resources.path());
  fs::path target = data / "demo-projects" / "QuillmarkDemo";
  // A plain file stands where the sample has the flows folder, so the copy fails part-way.
  write_file(target / "flows", "a file where the sample has a folder");
  auto result = ensure_demo_project_in(data.path(), resources.path());
  ASSERT_FALSE(result);
  EXPECT_FALSE(fs::exists(target / "project.json"));
  EXPECT_FALSE(fs::exists(target / "project.json.qm-part"));
}

// The build puts the demo into the resource folder beside the built programs,
// so the command finds it without QUILLMARK_RESOURCE_DIR.
TEST(EnsureDemoProject, BuiltProgramsFindTheShippedDemo) {
  Folder data;
  ::unsetenv("QUILLMARK_RESOURCE_DIR");
  ::setenv("QUILLMARK_DATA_DIR", data.path().c_str(), 1);
  auto result = ensure_demo_project();
  ::unsetenv("QUILLMARK_DATA_DIR");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (data / "demo-projects" / "QuillmarkDemo").string());
  // Equal bytes with the source tree manifest show that the shipped demo, not some other sample,
  // was copied.
  EXPECT_EQ(read_file(data / "demo-projects" / "QuillmarkDemo" / "project.json"),
            read_file(kShippedDemo / "project.json"));
}

// The shipped demo: every file is stableJson text (sorted keys, two-space
// indent, one final line feed), it carries its fixed identity, and its flows
// are already clean.
TEST(ShippedDemo, IsAStableValidProjectFolder) {
  ASSERT_TRUE(fs::exists(kShippedDemo / "project.json"));
  std::size_t json_files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kShippedDemo)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
    ++json_files;
    std::string text = read_file(entry.path());
    json parsed = json::parse(text);
    // dump_pretty plus one line feed must reproduce each file exactly, so any other key order,
    // indent or ending fails.
    EXPECT_EQ(dump_pretty(parsed) + "\n", text) << entry.path();
  }
  EXPECT_GE(json_files, 10u);

  json manifest = json::parse(read_file(kShippedDemo / "project.json"));
  EXPECT_EQ(manifest["meta"]["id"], "proj_quillmark_demo");
  EXPECT_EQ(manifest["meta"]["name"], "Quillmark Demo");
  EXPECT_EQ(manifest["meta"]["updatedAt"], "2026-07-06T12:00:00.000Z");
  EXPECT_EQ(manifest["schemaVersion"], 1);
  // rootFlowId must name a file that exists under flows.
  std::string root_flow = manifest["rootFlowId"];
  EXPECT_TRUE(fs::exists(kShippedDemo / "flows" / (root_flow + ".json")));

  json flows = json::object();
  std::set<std::string> flow_ids;
  for (const auto& entry : fs::directory_iterator(kShippedDemo / "flows")) {
    json flow = json::parse(read_file(entry.path()));
    // Each flow file's name without its extension must equal the flow's id.
    EXPECT_EQ(entry.path().stem().string(), flow["id"].get<std::string>());
    flow_ids.insert(flow["id"]);
    // Flows are keyed by id, the object shape that flow_graphs_from_json reads.
    flows[flow["id"].get<std::string>()] = flow;
  }
  EXPECT_GE(flow_ids.size(), 3u);
  auto read = flow_graphs_from_json(flows);
  ASSERT_TRUE(read) << read.error();
  auto clean = sanitize_flow_graphs(*read);
  // Zero removed edges means the shipped flows hold no orphan or duplicate edge.
  EXPECT_EQ(clean.removedOrphanEdges, 0u);
  EXPECT_EQ(clean.removedDuplicateEdges, 0u);
  for (const auto& [key, flow] : clean.flows) {
    // Any parent flow id must be one of the shipped flows.
    if (flow.parentFlowId) EXPECT_TRUE(flow_ids.contains(*flow.parentFlowId)) << key;
  }
  // Template and entity files follow the same rule: file name equals id.
  for (const char* dir : {"templates", "entities"}) {
    for (const auto& entry : fs::directory_iterator(kShippedDemo / dir)) {
      EXPECT_EQ(entry.path().stem().string(),
                json::parse(read_file(entry.path()))["id"].get<std::string>());
    }
  }
}

}  // namespace
}  // namespace qm::project_files
