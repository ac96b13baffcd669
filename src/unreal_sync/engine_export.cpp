#include "unreal_sync/engine_export.hpp"
#include "core/ascii.hpp"

#include <fstream>
#include <system_error>

#include "core/error.hpp"
#include "core/text.hpp"
#include "project_files/path_guards.hpp"
#include "unreal_sync/gameplay_tags.hpp"

namespace qm::unreal_sync {

namespace fs = std::filesystem;

namespace {

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

Status write_text_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return fail(last_os_error());
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) return fail(last_os_error());
  return ok();
}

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
      if (i == 0 || replaced[i - 1] != ' ') spaced.push_back('_');
    } else {
      spaced.push_back(replaced[i]);
    }
  }
  const std::size_t first = spaced.find_first_not_of('_');
  if (first == std::string::npos) return "story";
  const std::size_t last = spaced.find_last_not_of('_');
  return spaced.substr(first, last - first + 1);
}

Result<std::uint32_t> copy_dir_recursive(const fs::path& source, const fs::path& destination) {
  if (!is_folder(source)) return 0u;
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return fail(os_error_text(ec));
  std::uint32_t count = 0;
  fs::directory_iterator it(source, ec);
  if (ec) return fail(os_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(os_error_text(ec));
    const fs::directory_entry& entry = *it;
    // A link is neither followed nor copied, so nothing outside the
    // template is ever reached through one.
    const fs::file_status own = entry.symlink_status(ec);
    if (ec) return fail(os_error_text(ec));
    if (fs::is_symlink(own)) continue;
    const fs::path target = destination / entry.path().filename();
    if (fs::is_directory(own)) {
      auto nested = copy_dir_recursive(entry.path(), target);
      if (!nested) return nested;
      count += *nested;
    } else {
      fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, ec);
      if (ec) return fail(os_error_text(ec));
      ++count;
    }
  }
  if (ec) return fail(os_error_text(ec));
  return count;
}

bool is_audio_asset(std::string_view source_path, std::string_view mime_type) {
  const std::string lower = ascii::lower(source_path);
  for (const std::string_view ext : {".wav", ".mp3", ".ogg"}) {
    if (lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0) return true;
  }
  return mime_type.starts_with("audio/");
}

Result<std::uint32_t> copy_plugin_snapshot(const fs::path& template_dir, const fs::path& plugin_dir) {
  const fs::path snapshot = template_dir / "QuillmarkPluginSnapshot.json";
  std::error_code ec;
  if (!fs::is_regular_file(snapshot, ec)) return 0u;
  fs::copy_file(snapshot, plugin_dir / "QuillmarkPluginSnapshot.json", fs::copy_options::overwrite_existing, ec);
  if (ec) return fail("COPY_PLUGIN_SNAPSHOT_FAILED: " + os_error_text(ec));
  return 1u;
}

Result<UnrealExportResult> export_unreal_project(const TemplateLocation& templates, const fs::path& project_path,
                                                 const fs::path& output_dir, std::string_view project_name,
                                                 const json& story,
                                                 const std::vector<UnrealAudioAssetRef>& audio_assets) {
  if (!is_folder(project_path)) return fail("INVALID_PROJECT_PATH");
  if (!is_folder(output_dir)) return fail("INVALID_OUTPUT_DIR");

  const fs::path export_dir = output_dir / (sanitize_export_name(project_name) + "_Unreal");
  const fs::path plugin_dir = export_dir / "Plugins" / "Quillmark";
  const fs::path story_dir = export_dir / "Content" / "Quillmark";
  const fs::path assets_dir = story_dir / "assets";
  const fs::path tags_dir = export_dir / "Config" / "Tags";
  for (const fs::path& dir : {plugin_dir / "Source", plugin_dir / "Content", assets_dir, tags_dir}) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail("CREATE_DIR_FAILED: " + os_error_text(ec));
  }

  fs::path template_dir = templates.development_candidate;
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

  auto source_files = copy_dir_recursive(template_dir / "Source", plugin_dir / "Source");
  if (!source_files) return fail("COPY_SOURCE_FAILED: " + source_files.error());
  auto content_files = copy_dir_recursive(template_dir / "Content", plugin_dir / "Content");
  if (!content_files) return fail("COPY_CONTENT_FAILED: " + content_files.error());
  if (auto patched = patch_uplugin(template_dir, plugin_dir); !patched) return fail(std::move(patched.error()));
  auto snapshot = copy_plugin_snapshot(template_dir, plugin_dir);
  if (!snapshot) return fail(std::move(snapshot.error()));

  std::string story_text;
  try {
    story_text = pretty_json(story);
  } catch (const std::exception& e) {
    return fail(std::string("SERIALIZE_STORY_FAILED: ") + e.what());
  }
  if (auto written = write_text_file(story_dir / "story.json", story_text); !written)
    return fail("WRITE_STORY_FAILED: " + written.error());

  const std::string ini = render_gameplay_tags_ini(collect_gameplay_tags(story));
  if (auto written = write_text_file(tags_dir / "QuillmarkTags.ini", ini); !written)
    return fail("WRITE_TAGS_INI_FAILED: " + written.error());

  UnrealExportResult result;
  result.output_dir = export_dir.string();
  result.written_files = *source_files + *content_files + *snapshot + 3u;

  // Audio goes through the project path guard: a path that leaves the
  // project (absolute, "..", through a link) is skipped, never read.
  auto canonical_root = project_files::canonical_project_root(project_path);
  for (const UnrealAudioAssetRef& asset : audio_assets) {
    bool copied = false;
    if (canonical_root && is_audio_asset(asset.source_path, asset.mime_type)) {
      auto resolved = project_files::resolve_project_path_in(project_path, *canonical_root, asset.source_path);
      if (resolved && !resolved->filename().empty()) {
        std::error_code ec;
        if (fs::is_regular_file(*resolved, ec)) {
          fs::copy_file(*resolved, assets_dir / resolved->filename(), fs::copy_options::overwrite_existing, ec);
          copied = !ec;
        }
      }
    }
    if (copied) {
      ++result.copied_assets;
    } else {
      result.skipped_assets.push_back(asset.asset_id);
    }
  }
  return result;
}

}  // namespace qm::unreal_sync
