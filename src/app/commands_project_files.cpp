// Handlers of the project-folder commands, ensure_demo_project and
// sanitize_flow_graphs.
//
// How a body is written: read every argument in table order with QM_ARG (the
// first bad one answers the call with its error string and returns), call
// the command function, answer with its result:
//
//   void create_project_folder(Call& call) {
//     QM_ARG(root, call.arg<std::string>("root"));
//     QM_ARG(relative_path, call.arg<std::string>("relativePath"));
//     call.answer(qm::project_files::create_project_folder(*root, *relative_path));  // Status → null
//   }
//
// `files` arrives as std::vector<qm::ProjectFile> (core/project_file.hpp),
// bytes as Bytes (std::vector<std::uint8_t>), the hidden `app` as call.app().
// Until a body is written the handler answers "NOT_IMPLEMENTED: <name>".
#include <map>
#include <string>
#include <vector>

#include "app/handlers.hpp"
#include "app/records.hpp"

namespace qm::app {
namespace {

// Hook for the flow-graph reader: each member of `flows` must be an object;
// the flow-graph code reads the object itself (keeping every key). Replace
// with Decoder<FlowGraphRaw> once that type exists.
struct FlowGraphJson {
  json value;
};

}  // namespace

template <>
struct Decoder<FlowGraphJson> {
  static Result<FlowGraphJson> decode(const json& v) {
    if (!v.is_object()) return fail(invalid_type(v, "struct FlowGraphRaw"));
    return FlowGraphJson{v};
  }
};

namespace handlers {

void write_project_files(Call& call) {
  QM_ARG(root, call.arg<std::string>("root"));
  QM_ARG(files, call.arg<std::vector<ProjectFile>>("files"));
  call.not_implemented();
}

void write_project_text_file(Call& call) {
  QM_ARG(root, call.arg<std::string>("root"));
  QM_ARG(relative_path, call.arg<std::string>("relativePath"));
  QM_ARG(contents, call.arg<std::string>("contents"));
  call.not_implemented();
}

void write_project_asset_file(Call& call) {
  QM_ARG(root, call.arg<std::string>("root"));
  QM_ARG(relative_path, call.arg<std::string>("relativePath"));
  QM_ARG(contents, call.arg<Bytes>("contents"));
  call.not_implemented();
}

void create_project_folder(Call& call) {
  QM_ARG(root, call.arg<std::string>("root"));
  QM_ARG(relative_path, call.arg<std::string>("relativePath"));
  call.not_implemented();
}

void remove_project_path(Call& call) {
  QM_ARG(root, call.arg<std::string>("root"));
  QM_ARG(relative_path, call.arg<std::string>("relativePath"));
  QM_ARG(recursive, call.arg<bool>("recursive"));
  call.not_implemented();
}

void rename_project_path(Call& call) {
  QM_ARG(root, call.arg<std::string>("root"));
  QM_ARG(from_relative_path, call.arg<std::string>("fromRelativePath"));
  QM_ARG(to_relative_path, call.arg<std::string>("toRelativePath"));
  call.not_implemented();
}

void write_selected_text_file(Call& call) {
  QM_ARG(path, call.arg<std::string>("path"));
  QM_ARG(contents, call.arg<std::string>("contents"));
  call.not_implemented();
}

void write_selected_binary_file(Call& call) {
  QM_ARG(path, call.arg<std::string>("path"));
  QM_ARG(contents, call.arg<Bytes>("contents"));
  call.not_implemented();
}

void create_project_directory(Call& call) {
  QM_ARG(path, call.arg<std::string>("path"));
  call.not_implemented();
}

void remove_project_directory(Call& call) {
  QM_ARG(path, call.arg<std::string>("path"));
  call.not_implemented();
}

void ensure_demo_project(Call& call) {
  [[maybe_unused]] const AppHandle& app = call.app();
  call.not_implemented();
}

void sanitize_flow_graphs(Call& call) {
  QM_ARG(flows, call.arg<std::map<std::string, FlowGraphJson>>("flows"));
  call.not_implemented();
}

}  // namespace handlers
}  // namespace qm::app
