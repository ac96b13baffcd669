#pragma once
// The engine export: a project's story graph, gameplay tags, audio and a copy
// of our engine plug-in template, laid out as a folder that a game developer
// drops into an Unreal Engine project:
//
//   <name>_Unreal/Plugins/Quillmark/{Source,Content,Quillmark.uplugin}
//   <name>_Unreal/Content/Quillmark/story.json and assets/<file name>
//   <name>_Unreal/Config/Tags/QuillmarkTags.ini
//
// The export only reads the project folder and writes nothing but the export
// folder: no link inside it is ever followed (one found there refuses the
// export with "EXPORT_PATH_IS_LINK: <path>" before anything is written), and
// each file is replaced by a temporary file and a rename. It keeps no state,
// takes no lock and never cleans up: a failure leaves what was made so far.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qm::unreal_sync {

struct UnrealAudioAssetRef {
  std::string asset_id;
  std::string source_path;  // relative to the project folder, "/" separators
  std::string mime_type;
};

struct UnrealExportResult {
  std::string output_dir;
  std::uint32_t written_files = 0;
  std::uint32_t copied_assets = 0;
  std::vector<std::string> skipped_assets;
};

// Keys in the order outputDir, writtenFiles, copiedAssets, skippedAssets.
ordered_json to_json(const UnrealExportResult& result);

// Where the template may be. The development candidate is tried first; the
// resource folder is asked for only when it is missing, and its error (the
// shell cannot name it) is the export's whole error.
struct TemplateLocation {
  std::filesystem::path development_candidate;
  std::function<Result<std::filesystem::path>()> resource_dir;
};

// The source tree's templates/unreal, fixed when the program is built.
std::filesystem::path development_template_dir();

Result<UnrealExportResult> export_unreal_project(const TemplateLocation& templates,
                                                 const std::filesystem::path& project_path,
                                                 const std::filesystem::path& output_dir,
                                                 std::string_view project_name, const json& story,
                                                 const std::vector<UnrealAudioAssetRef>& audio_assets);

// The <name> of "<name>_Unreal": trimmed, runs of characters other than ASCII
// letters, digits, space, "_", "-", "." become one "_", runs of spaces one
// "_", "_" trimmed from both ends, "story" when nothing is left.
std::string sanitize_export_name(std::string_view name);

bool is_audio_asset(std::string_view source_path, std::string_view mime_type);

// Two-space indent, keys in ascending byte order, no final line break: the
// form of story.json and of the plug-in descriptor.
std::string pretty_json(const json& value);

}  // namespace qm::unreal_sync
