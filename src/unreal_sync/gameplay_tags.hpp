#pragma once
// The two generated plug-in files: the gameplay-tags configuration read by the
// engine's tag manager, and the plug-in descriptor patched so the plug-in may
// hold content.
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qm::unreal_sync {

// Every tag the story's entities carry in a field that any entity template
// declares as "gameplayTagList", each once, in ascending byte order. A value
// is split at commas and line breaks and each piece trimmed; a piece that
// still holds a double quote or a control character could not stand on one
// INI line between quotes, so it is left out. Never fails.
std::vector<std::string> collect_gameplay_tags(const json& story);

// "[/Script/GameplayTags.GameplayTagsList]\n" and one GameplayTagList line per tag.
std::string render_gameplay_tags_ini(const std::vector<std::string>& tags);

// Reads <template>/Quillmark.uplugin and forces "CanContainContent": true;
// the text to write as the exported Quillmark.uplugin (pretty-printed with
// sorted keys and one final line feed).
Result<std::string> render_uplugin(const std::filesystem::path& template_dir);

}  // namespace qm::unreal_sync
