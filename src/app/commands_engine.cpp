// Handlers of the engine export and live-sync commands.
//
// How a body is written: read every argument in table order with QM_ARG (the
// first bad one answers the call with its error string and returns), call
// the command function, answer with its result:
//
//   void unreal_sync_status(Call& call) {
//     call.answer(qm::unreal_sync::unreal_sync_status());   // Result<T> → reply
//   }
//
// The records UnrealAudioAssetRef and UnrealLiveSyncAudioAsset are in
// app/records.hpp. Until a body is written the handler answers
// "NOT_IMPLEMENTED: <name>".
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/handlers.hpp"
#include "app/records.hpp"

namespace qm::app::handlers {

void export_unreal_project(Call& call) {
  [[maybe_unused]] const AppHandle& app = call.app();
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  QM_ARG(output_dir, call.arg<std::string>("outputDir"));
  QM_ARG(project_name, call.arg<std::string>("projectName"));
  QM_ARG(story, call.arg<json>("story"));
  QM_ARG(audio_assets, call.arg<std::vector<UnrealAudioAssetRef>>("audioAssets"));
  call.not_implemented();
}

void start_unreal_sync_server(Call& call) {
  QM_ARG(port, call.optional<std::uint16_t>("port"));
  call.not_implemented();
}

void stop_unreal_sync_server(Call& call) { call.not_implemented(); }

void unreal_sync_status(Call& call) { call.not_implemented(); }

void push_unreal_story_update(Call& call) {
  QM_ARG(story, call.arg<json>("story"));
  QM_ARG(audio_assets, call.optional<std::vector<UnrealLiveSyncAudioAsset>>("audioAssets"));
  call.not_implemented();
}

}  // namespace qm::app::handlers
