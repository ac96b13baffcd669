/*
 * Builds an Unreal export folder named after the project, filled from the plug-in template, the
 * story JSON, a gameplay-tags INI and the project's audio files. export_unreal_project first makes
 * the fixed folders, then plans every file as a PlannedFile holding either its bytes or a source
 * path. Before any planned file is written it checks every planned folder and file path for a link
 * below the output folder. It then creates the folders, writes template and generated files with
 * write_planned, and copies audio last, where a failed copy only marks the asset skipped.
 */
#include "unreal_sync/engine_export.hpp"
#include "core/ascii.hpp"

#include <optional>
#include <system_error>
#include <utility>

#include "core/error.hpp"
#include "core/file_io.hpp"
#include "core/text.hpp"
#include "project_files/atomic_file.hpp"
#include "project_files/path_guards.hpp"
#include "unreal_sync/gameplay_tags.hpp"

namespace qm::unreal_sync {

namespace fs = std::filesystem;

namespace {

// The error_code overload turns a missing or unreadable path into false instead of throwing.
bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Only plain ASCII bytes pass, so each byte of a multi-byte UTF-8 character is rejected here.
bool is_allowed_name_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' ||
         c == '-' || c == '.';
}

}  // namespace

ordered_json to_json(const UnrealExportResult& result) {
  ordered_json out = ordered_json::object();
  out["outputDir"] = result.output_dir;
  out["writtenFiles"] = result.written_files;
  out["copiedAssets"] = result.copied_assets;
  out["skippedAssets"] = result.skipped_assets;
  return out;
}

fs::path development_template_dir() {
#ifdef QM_UNREAL_DEV_TEMPLATE_DIR
  return QM_UNREAL_DEV_TEMPLATE_DIR;
#else
  return {};
#endif
}

std::string pretty_json(const json& value) { return dump_pretty(value); }

// Example: "  Mé  Story!! " trims to "Mé  Story!!", the two bytes of "é" become one "_" and "!!"
// another, giving "M_  Story_". The two spaces then become one "_", making "M__Story_", and the
// trailing "_" is trimmed, giving "M__Story".
std::string sanitize_export_name(std::string_view name) {
  const std::string trimmed = text::trim(name);
  // Runs of forbidden bytes become one "_" (a non-ASCII character is a run of
  // forbidden bytes, so it collapses like any other forbidden character).
  std::string replaced;
  bool in_run = false;
  for (const unsigned char c : trimmed) {
    if (is_allowed_name_char(c)) {
      replaced.push_back(static_cast<char>(c));
      in_run = false;
    } else if (!in_run) {
      replaced.push_back('_');
      in_run = true;
    }
  }
  std::string spaced;
  for (std::size_t i = 0; i < replaced.size(); ++i) {
    if (replaced[i] == ' ') {
      // Only runs of spaces collapse here, so an "_" next to a space run yields two underscores,
      // as in "M__Story".
      if (i == 0 || replaced[i - 1] != ' ') spaced.push_back('_');
    } else {
      spaced.push_back(replaced[i]);
    }
  }
  const std::size_t first = spaced.find_first_not_of('_');
  // Also covers an empty or all-whitespace name.
  if (first == std::string::npos) return "story";
  const std::size_t last = spaced.find_last_not_of('_');
  return spaced.substr(first, last - first + 1);
}

bool is_audio_asset(std::string_view source_path, std::string_view mime_type) {
  // Extensions match in any case, so "Voice.WAV" counts; the MIME prefix check is case-sensitive.
  const std::string lower = ascii::lower(source_path);
  for (const std::string_view ext : {".wav", ".mp3", ".ogg"}) {
    if (lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0) return true;
  }
  return mime_type.starts_with("audio/");
}

namespace {

// One file of the export, relative to the export folder: its bytes, or the
// file to read them from, and the error code its failure is reported under.
struct PlannedFile {
  fs::path relative;
  // When set, these bytes are written and `source` is not read.
  std::optional<std::string> bytes;
  fs::path source;
  // Prefix put before the read or write error text, such as "COPY_ASSET_FAILED: ".
  std::string error_code;
};

// Every regular file below `source` (links neither followed nor copied, so
// nothing outside the template is ever reached through one), and every folder.
Status plan_tree(const fs::path& source, const fs::path& destination, const std::string& error_code,
                 std::vector<PlannedFile>& files, std::vector<fs::path>& folders, std::uint32_t& count) {
  // A template without this subfolder plans nothing and is not an error.
  if (!is_folder(source)) return ok();
  // The folder is recorded even when empty, so empty template folders are recreated too.
  folders.push_back(destination);
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) return fail(error_code + os_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(error_code + os_error_text(ec));
    const fs::directory_entry& entry = *it;
    // symlink_status looks at the entry itself, so a link to a folder is seen as a link and
    // skipped rather than walked.
    const fs::file_status own = entry.symlink_status(ec);
    if (ec) return fail(error_code + os_error_text(ec));
    if (fs::is_symlink(own)) continue;
    const fs::path target = destination / entry.path().filename();
    if (fs::is_directory(own)) {
      if (auto nested = plan_tree(entry.path(), target, error_code, files, folders, count); !nested) return nested;
    } else {
      // Anything that is not a link or folder is planned as a file to copy; `count` feeds
      // writtenFiles.
      files.push_back({target, std::nullopt, entry.path(), error_code});
      ++count;
    }
  }
  if (ec) return fail(error_code + os_error_text(ec));
  return ok();
}

// Splits a relative path into its parts, the form NoLinkFolder::open walks one folder at a time.
std::vector<std::string> components(const fs::path& relative) {
  std::vector<std::string> parts;
  for (const auto& part : relative) parts.push_back(part.string());
  return parts;
}

// The export folder's own error for a link met on the way.
std::string link_error(const std::string& error) {
  constexpr std::string_view kPrefix = "PATH_IS_LINK: ";
  if (error.starts_with(kPrefix)) return "EXPORT_PATH_IS_LINK: " + error.substr(kPrefix.size());
  // An empty result means the error was not about a link, and callers fall back to their own
  // prefix.
  return {};
}

Status write_planned(const fs::path& output_dir, const fs::path& export_name, const PlannedFile& file) {
  std::string bytes;
  if (file.bytes) {
    bytes = *file.bytes;
  } else {
    auto read = file_io::read_file(file.source);
    if (!read) return fail(file.error_code + read.error());
    bytes = std::move(*read);
  }
  // Creates any missing folders on the way, so a file can be written before its folder was
  // explicitly made.
  auto folder = project_files::NoLinkFolder::open(output_dir, components(export_name / file.relative.parent_path()), true);
  if (!folder) {
    if (auto link = link_error(folder.error()); !link.empty()) return fail(link);
    return fail("CREATE_DIR_FAILED: " + folder.error());
  }
  if (auto written = folder->replace_file(file.relative.filename().string(), bytes); !written) {
    if (auto link = link_error(written.error()); !link.empty()) return fail(link);
    return fail(file.error_code + written.error());
  }
  return ok();
}

}  // namespace

Result<UnrealExportResult> export_unreal_project(const TemplateLocation& templates, const fs::path& project_path,
                                                 const fs::path& output_dir, std::string_view project_name,
                                                 const json& story,
                                                 const std::vector<UnrealAudioAssetRef>& audio_assets) {
  // Both folders must exist; the export folder inside output_dir is created, but output_dir itself
  // never is.
  if (!is_folder(project_path)) return fail("INVALID_PROJECT_PATH");
  if (!is_folder(output_dir)) return fail("INVALID_OUTPUT_DIR");

  // The export folder is often a shared engine repository, which may hold
  // links (git stores them). Everything is planned first, then every path is
  // checked for a link before anything is written; the writes themselves walk
  // the folders without following links and replace each file by a temporary
  // file and a rename, so a link is never written through.
  const fs::path export_name = sanitize_export_name(project_name) + "_Unreal";
  const fs::path export_dir = output_dir / export_name;
  const fs::path plugin_dir = fs::path("Plugins") / "Quillmark";
  const fs::path story_dir = fs::path("Content") / "Quillmark";
  const fs::path assets_dir = story_dir / "assets";
  const fs::path tags_dir = fs::path("Config") / "Tags";
  std::vector<fs::path> folders = {plugin_dir / "Source", plugin_dir / "Content", assets_dir, tags_dir};
  // Only the four fixed folders are checked and made at this point, before the template is
  // located.
  for (const fs::path& dir : folders) {
    if (auto link = project_files::first_link_below(output_dir, export_name / dir))
      return fail("EXPORT_PATH_IS_LINK: " + link->string());
    auto made = project_files::NoLinkFolder::open(output_dir, components(export_name / dir), true);
    if (!made) {
      if (auto link = link_error(made.error()); !link.empty()) return fail(link);
      return fail("CREATE_DIR_FAILED: " + made.error());
    }
  }

  fs::path template_dir = templates.development_candidate;
  // An empty development candidate, as when development_template_dir was built without its path,
  // goes straight to the resource folder.
  if (template_dir.empty() || !is_folder(template_dir)) {
    if (!templates.resource_dir) return fail("The application's resource folder is unknown");
    auto resources = templates.resource_dir();
    if (!resources) return fail(std::move(resources.error()));
    const fs::path resource_candidate = *resources / "templates" / "unreal";
    if (!is_folder(resource_candidate)) {
      return fail("UNREAL_TEMPLATES_NOT_FOUND: checked " + templates.development_candidate.string() + " and " +
                  resource_candidate.string());
    }
    template_dir = resource_candidate;
  }

  std::vector<PlannedFile> files;
  std::uint32_t template_files = 0;
  if (auto planned = plan_tree(template_dir / "Source", plugin_dir / "Source", "COPY_SOURCE_FAILED: ", files,
                               folders, template_files);
      !planned)
    return fail(std::move(planned.error()));
  if (auto planned = plan_tree(template_dir / "Content", plugin_dir / "Content", "COPY_CONTENT_FAILED: ", files,
                               folders, template_files);
      !planned)
    return fail(std::move(planned.error()));
  auto descriptor = render_uplugin(template_dir);
  if (!descriptor) return fail(std::move(descriptor.error()));
  // Written from memory; render_uplugin has already read and patched the template's descriptor.
  files.push_back({plugin_dir / "Quillmark.uplugin", std::move(*descriptor), {}, "WRITE_UPLUGIN_FAILED: "});
  std::uint32_t snapshot = 0;
  {
    const fs::path source = template_dir / "QuillmarkPluginSnapshot.json";
    std::error_code ec;
    if (fs::is_regular_file(source, ec)) {
      files.push_back({plugin_dir / "QuillmarkPluginSnapshot.json", std::nullopt, source, "COPY_PLUGIN_SNAPSHOT_FAILED: "});
      // Counted separately, since it is the one optional file in writtenFiles.
      snapshot = 1;
    }
  }
  std::string story_text;
  // Serialization of the story can throw, and the export reports that as an error instead.
  try {
    story_text = pretty_json(story);
  } catch (const std::exception& e) {
    return fail(std::string("SERIALIZE_STORY_FAILED: ") + e.what());
  }
  files.push_back({story_dir / "story.json", std::move(story_text), {}, "WRITE_STORY_FAILED: "});
  files.push_back({tags_dir / "QuillmarkTags.ini", render_gameplay_tags_ini(collect_gameplay_tags(story)), {},
                   "WRITE_TAGS_INI_FAILED: "});

  // Audio goes through the project path guard: a path that leaves the
  // project (absolute, "..", through a link) is skipped, never read.
  std::vector<std::pair<const UnrealAudioAssetRef*, std::optional<PlannedFile>>> audio;
  // If the project root cannot be resolved, no audio is planned and every asset ends up skipped.
  auto canonical_root = project_files::canonical_project_root(project_path);
  for (const UnrealAudioAssetRef& asset : audio_assets) {
    std::optional<PlannedFile> planned;
    if (canonical_root && is_audio_asset(asset.source_path, asset.mime_type)) {
      auto resolved = project_files::resolve_project_path_in(project_path, *canonical_root, asset.source_path);
      std::error_code ec;
      // Only the file name is kept, so two assets with the same name in different project folders
      // land on the same target.
      if (resolved && !resolved->filename().empty() && fs::is_regular_file(*resolved, ec))
        planned = PlannedFile{assets_dir / resolved->filename(), std::nullopt, *resolved, "COPY_ASSET_FAILED: "};
    }
    audio.emplace_back(&asset, std::move(planned));
  }

  // This second pass also covers the folders and files that plan_tree added from the template.
  for (const fs::path& dir : folders) {
    if (auto link = project_files::first_link_below(output_dir, export_name / dir))
      return fail("EXPORT_PATH_IS_LINK: " + link->string());
  }
  for (const PlannedFile& file : files) {
    if (auto link = project_files::first_link_below(output_dir, export_name / file.relative))
      return fail("EXPORT_PATH_IS_LINK: " + link->string());
  }
  for (const auto& [asset, file] : audio) {
    if (!file) continue;
    if (auto link = project_files::first_link_below(output_dir, export_name / file->relative))
      return fail("EXPORT_PATH_IS_LINK: " + link->string());
  }

  // Creates every planned folder, including template folders that end up with no files.
  for (const fs::path& dir : folders) {
    auto made = project_files::NoLinkFolder::open(output_dir, components(export_name / dir), true);
    if (!made) {
      if (auto link = link_error(made.error()); !link.empty()) return fail(link);
      return fail("CREATE_DIR_FAILED: " + made.error());
    }
  }
  // The first failed write stops the export; files written before it stay.
  for (const PlannedFile& file : files) {
    if (auto written = write_planned(output_dir, export_name, file); !written) return fail(std::move(written.error()));
  }

  UnrealExportResult result;
  result.output_dir = export_dir.string();
  // The 3 counts the descriptor, story.json and QuillmarkTags.ini; 12 template files plus a
  // snapshot give 16.
  result.written_files = template_files + snapshot + 3u;
  for (const auto& [asset, file] : audio) {
    bool copied = false;
    if (file) {
      auto written = write_planned(output_dir, export_name, *file);
      // A link found while copying audio still fails the whole export, after all other files were
      // written; any other failure only skips that asset.
      if (!written && written.error().starts_with("EXPORT_PATH_IS_LINK: ")) return fail(std::move(written.error()));
      copied = written.has_value();
    }
    if (copied) {
      ++result.copied_assets;
    } else {
      result.skipped_assets.push_back(asset->asset_id);
    }
  }
  return result;
}

}  // namespace qm::unreal_sync
