#include "app/records.hpp"

namespace qm::app {

Result<ProjectFile> Decoder<ProjectFile>::decode(const json& v) {
  static const RecordSpec<ProjectFile> spec{"ProjectFile",
                                            {field("relativePath", &ProjectFile::relative_path),
                                             field("contents", &ProjectFile::contents)}};
  return spec.read(v);
}

Result<UnrealAudioAssetRef> Decoder<UnrealAudioAssetRef>::decode(const json& v) {
  static const RecordSpec<UnrealAudioAssetRef> spec{
      "UnrealAudioAssetRef",
      {field("assetId", &UnrealAudioAssetRef::asset_id),
       field("sourcePath", &UnrealAudioAssetRef::source_path),
       field("mimeType", &UnrealAudioAssetRef::mime_type)}};
  return spec.read(v);
}

Result<UnrealLiveSyncAudioAsset> Decoder<UnrealLiveSyncAudioAsset>::decode(const json& v) {
  static const RecordSpec<UnrealLiveSyncAudioAsset> spec{
      "UnrealLiveSyncAudioAsset",
      {field("assetId", &UnrealLiveSyncAudioAsset::asset_id),
       field("sourcePath", &UnrealLiveSyncAudioAsset::source_path),
       field("targetPath", &UnrealLiveSyncAudioAsset::target_path)}};
  return spec.read(v);
}

}  // namespace qm::app
