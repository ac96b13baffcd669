// Handlers of the engine export and live-sync commands: each reads its
// arguments in table order (the first bad one answers the call with its error
// string) and answers with the result of the command function in
// src/unreal_sync.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/handlers.hpp"
#include "app/records.hpp"
#include "unreal_sync/engine_export.hpp"
#include "unreal_sync/sync_server.hpp"

namespace qm::app::handlers {

namespace {

// Turns a typed result from the engine code into the reply the page receives. A failure keeps its
// error string unchanged, and a success is rendered by unreal_sync::to_json, so each record type
// passed here needs a to_json overload in that namespace.
template <class T>
Result<ordered_json> as_reply(Result<T> result) {
  // The result is taken by value, so its error can be moved out rather than copied.
  if (!result) return fail(std::move(result.error()));
  return unreal_sync::to_json(*result);
}

}  // namespace

void export_unreal_project(Call& call) {
  const AppHandle& app = call.app();
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  QM_ARG(output_dir, call.arg<std::string>("outputDir"));
  QM_ARG(project_name, call.arg<std::string>("projectName"));
  QM_ARG(story, call.arg<json>("story"));
  // The audio assets are decoded as the page-side records from app/records.hpp. Every entry must
  // decode before the export starts; one bad entry answers the call with the decoder's error.
  QM_ARG(audio_assets, call.arg<std::vector<UnrealAudioAssetRef>>("audioAssets"));
  std::vector<unreal_sync::UnrealAudioAssetRef> assets;
  assets.reserve(audio_assets->size());
  // Each page record is copied field by field into the engine type. The fields are moved because
  // audio_assets is not read again.
  for (auto& a : *audio_assets) assets.push_back({std::move(a.asset_id), std::move(a.source_path), std::move(a.mime_type)});
  // The path is copied so that the lambda below captures its own value and does not depend on
  // `app` once it is stored in TemplateLocation.
  const std::filesystem::path resource_dir = app.resource_dir;
  const unreal_sync::TemplateLocation templates{
      unreal_sync::development_template_dir(), [resource_dir]() -> Result<std::filesystem::path> {
        // An empty resource folder gives this failure text instead of an empty path.
        if (resource_dir.empty()) return fail("The application's resource folder is unknown");
        return resource_dir;
      }};
  call.answer(as_reply(unreal_sync::export_unreal_project(templates, *project_path, *output_dir, *project_name,
                                                          *story, assets)));
}

void start_unreal_sync_server(Call& call) {
  QM_ARG(port, call.optional<std::uint16_t>("port"));
  call.answer(as_reply(unreal_sync::start_unreal_sync_server(*port)));
}

void stop_unreal_sync_server(Call& call) { call.answer(as_reply(unreal_sync::stop_unreal_sync_server())); }

void unreal_sync_status(Call& call) { call.answer(as_reply(unreal_sync::unreal_sync_status())); }

void push_unreal_story_update(Call& call) {
  QM_ARG(story, call.arg<json>("story"));
  QM_ARG(audio_assets, call.optional<std::vector<UnrealLiveSyncAudioAsset>>("audioAssets"));
  std::optional<std::vector<unreal_sync::UnrealLiveSyncAudioAsset>> assets;
  // An absent audioAssets key leaves `assets` as nullopt, while an empty list gives an engaged,
  // empty vector. The command function can therefore tell "no list sent" apart from "an empty
  // list".
  if (*audio_assets) {
    assets.emplace();
    for (auto& a : **audio_assets)
      assets->push_back({std::move(a.asset_id), std::move(a.source_path), std::move(a.target_path)});
  }
  // The story is moved because it is not used after this call.
  call.answer(as_reply(unreal_sync::push_unreal_story_update(std::move(*story), assets)));
}

}  // namespace qm::app::handlers
