// Handlers of the project-folder commands, ensure_demo_project and
// sanitize_flow_graphs: each reads its arguments in table order (the first
// bad one answers the call with its error string) and answers with the
// result of the command function in src/project_files.
#include <map>
#include <string>
#include <vector>

#include "app/handlers.hpp"
#include "app/records.hpp"
#include "project_files/demo_project.hpp"
#include "project_files/flow_graph.hpp"
#include "project_files/project_commands.hpp"

namespace qm::app {

using project_files::FlowGraphRaw;

// Each member of `flows` keeps every key it carries; the flow-graph reader
// decides which are named fields.
template <>
struct Decoder<FlowGraphRaw> {
  // Only objects are accepted. An array or a scalar fails with an invalid_type error that names
  // "struct FlowGraphRaw". Which keys become named fields is left to flow_graph_from_json.
  static Result<FlowGraphRaw> decode(const json& v) {
    if (!v.is_object()) return fail(invalid_type(v, "struct FlowGraphRaw"));
    return project_files::flow_graph_from_json(materialize(v));
  }
};

namespace handlers {

// The whole `files` list is decoded before write_project_files runs. A bad entry at any index
// answers the call with its error, and nothing is written.
void write_project_files(Call& call) {
  QM_ARG(root, call.arg<std::string>("root"));
  QM_ARG(files, call.arg<std::vector<ProjectFile>>("files"));
  call.answer(project_files::write_project_files(*root, *files));
}

void write_project_text_file(Call& call) {
  QM_ARG(root, call.arg<std::string>("root"));
  QM_ARG(relative_path, call.arg<std::string>("relativePath"));
  QM_ARG(contents, call.arg<std::string>("contents"));
  call.answer(project_files::write_project_text_file(*root, *relative_path, *contents));
}

// This is the binary variant of write_project_text_file: contents are decoded as Bytes, not as a
// string.
void write_project_asset_file(Call& call) {
  QM_ARG(root, call.arg<std::string>("root"));
  QM_ARG(relative_path, call.arg<std::string>("relativePath"));
  QM_ARG(contents, call.arg<Bytes>("contents"));
  call.answer(project_files::write_project_asset_file(*root, *relative_path, *contents));
}

void create_project_folder(Call& call) {
  QM_ARG(root, call.arg<std::string>("root"));
  QM_ARG(relative_path, call.arg<std::string>("relativePath"));
  call.answer(project_files::create_project_folder(*root, *relative_path));
}

// `recursive` is a required argument with no default. A call without it fails decoding, unlike
// wholeFolder in remove_project_directory.
void remove_project_path(Call& call) {
  QM_ARG(root, call.arg<std::string>("root"));
  QM_ARG(relative_path, call.arg<std::string>("relativePath"));
  QM_ARG(recursive, call.arg<bool>("recursive"));
  call.answer(project_files::remove_project_path(*root, *relative_path, *recursive));
}

void rename_project_path(Call& call) {
  QM_ARG(root, call.arg<std::string>("root"));
  QM_ARG(from_relative_path, call.arg<std::string>("fromRelativePath"));
  QM_ARG(to_relative_path, call.arg<std::string>("toRelativePath"));
  call.answer(project_files::rename_project_path(*root, *from_relative_path, *to_relative_path));
}

// `path` here is a full path chosen by the user, not a path relative to a project root.
void write_selected_text_file(Call& call) {
  QM_ARG(path, call.arg<std::string>("path"));
  QM_ARG(contents, call.arg<std::string>("contents"));
  call.answer(project_files::write_selected_text_file(*path, *contents));
}

void write_selected_binary_file(Call& call) {
  QM_ARG(path, call.arg<std::string>("path"));
  QM_ARG(contents, call.arg<Bytes>("contents"));
  call.answer(project_files::write_selected_binary_file(*path, *contents));
}

void create_project_directory(Call& call) {
  QM_ARG(path, call.arg<std::string>("path"));
  call.answer(project_files::create_project_directory(*path));
}

// wholeFolder may be omitted. For example, {"path": "/x"} runs remove_project_directory("/x",
// false).
void remove_project_directory(Call& call) {
  QM_ARG(path, call.arg<std::string>("path"));
  QM_ARG(whole_folder, call.optional<bool>("wholeFolder"));
  call.answer(project_files::remove_project_directory(*path, whole_folder->value_or(false)));
}

void list_foreign_project_entries(Call& call) {
  QM_ARG(path, call.arg<std::string>("path"));
  call.answer(project_files::list_foreign_project_entries(*path));
}

// This command reads no arguments; both folders come from the shell's handle.
void ensure_demo_project(Call& call) {
  const AppHandle& app = call.app();
  call.answer(project_files::ensure_demo_project_in(app.data_dir, app.resource_dir));
}

// Because the flows are decoded into a std::map, the list passed on is in ascending key order
// whatever order the page's object had. For example, keys "b" then "a" become [("a", …), ("b",
// …)].
void sanitize_flow_graphs(Call& call) {
  QM_ARG(flows, call.arg<std::map<std::string, FlowGraphRaw>>("flows"));
  std::vector<std::pair<std::string, FlowGraphRaw>> list;
  list.reserve(flows->size());
  // Each flow is moved out of the map, which is not used afterwards.
  for (auto& [key, flow] : *flows) list.emplace_back(key, std::move(flow));
  // sanitize_flow_graphs returns a plain value, so it is wrapped as a successful Result and this
  // command never answers with a failure of its own.
  call.answer(Result<ordered_json>(
      project_files::to_json(project_files::sanitize_flow_graphs(std::move(list)))));
}

}  // namespace handlers
}  // namespace qm::app
