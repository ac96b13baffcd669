/*
 * Decodes three argument records from JSON, mapping each key to a member through a RecordReader
 * that also carries the record's name. Each reader is a function-local static, built on the first
 * call and reused for every later one. Only ProjectFile passes Expecting::StructWithLength; the
 * other two use the reader's default.
 */
#include "app/records.hpp"

namespace qm::app {

Result<ProjectFile> Decoder<ProjectFile>::decode(const json& v) {
  static const RecordReader<ProjectFile> reader{"ProjectFile",
                                                {field("relativePath", &ProjectFile::relative_path),
                                                 field("contents", &ProjectFile::contents)},
                                                RecordReader<ProjectFile>::Expecting::StructWithLength};
  return reader.read(v);
}

Result<UnrealAudioAssetRef> Decoder<UnrealAudioAssetRef>::decode(const json& v) {
  static const RecordReader<UnrealAudioAssetRef> reader{
      "UnrealAudioAssetRef",
      {field("assetId", &UnrealAudioAssetRef::asset_id),
       field("sourcePath", &UnrealAudioAssetRef::source_path),
       field("mimeType", &UnrealAudioAssetRef::mime_type)}};
  return reader.read(v);
}

Result<UnrealLiveSyncAudioAsset> Decoder<UnrealLiveSyncAudioAsset>::decode(const json& v) {
  static const RecordReader<UnrealLiveSyncAudioAsset> reader{
      "UnrealLiveSyncAudioAsset",
      {field("assetId", &UnrealLiveSyncAudioAsset::asset_id),
       field("sourcePath", &UnrealLiveSyncAudioAsset::source_path),
       field("targetPath", &UnrealLiveSyncAudioAsset::target_path)}};
  return reader.read(v);
}

}  // namespace qm::app
