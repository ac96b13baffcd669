#pragma once
// Records that commands take as arguments and whose reading belongs to the
// command surface.
#include <string>

#include "app/args.hpp"
#include "core/project_file.hpp"

namespace qm::app {

// One audio file of an engine export: {assetId, sourcePath (relative to the
// project folder), mimeType}.
struct UnrealAudioAssetRef {
  std::string asset_id;
  std::string source_path;
  std::string mime_type;
};

// One audio file of a live-sync push: {assetId, sourcePath (absolute, "/"
// separators), targetPath ("assets/<file name>")}.
struct UnrealLiveSyncAudioAsset {
  std::string asset_id;
  std::string source_path;
  std::string target_path;
};

template <>
struct Decoder<ProjectFile> {
  static Result<ProjectFile> decode(const json& v);
};
template <>
struct Decoder<UnrealAudioAssetRef> {
  static Result<UnrealAudioAssetRef> decode(const json& v);
};
template <>
struct Decoder<UnrealLiveSyncAudioAsset> {
  static Result<UnrealLiveSyncAudioAsset> decode(const json& v);
};

}  // namespace qm::app
