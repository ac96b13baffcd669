// Our plug-in template, and its exported copy, against the engine's published
// descriptor format.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "../support/test_env.hpp"
#include "unreal_sync/engine_export.hpp"

namespace {

namespace fs = std::filesystem;
using qm::json;
using qm::test::read_file;

// Maps a value to the type names used by the format fixture. Other types fall back to the
// library's own names, e.g. "object", or "number" for a float.
json type_of(const json& value) {
  if (value.is_boolean()) return "boolean";
  if (value.is_number_integer()) return "integer";
  if (value.is_string()) return "string";
  if (value.is_array()) return "array";
  return value.type_name();
}

bool contains(const json& list, const json& value) { return std::find(list.begin(), list.end(), value) != list.end(); }

// Checks one plugin folder against the fixture. The descriptor must have no byte-order mark, every
// listed field with its type, a matching file version and content allowed. Each module needs a
// known type, a known loading phase, a build-rules class and a module source named after it.
void check_plugin_folder(const fs::path& plugin) {
  SCOPED_TRACE(plugin.string());
  const json format = json::parse(read_file(fs::path(QM_TEST_FIXTURES) / "uplugin-descriptor-format.json"));
  const std::string text = read_file(plugin / "Quillmark.uplugin");
  ASSERT_FALSE(text.starts_with("\xEF\xBB\xBF"));
  const json descriptor = json::parse(text);
  ASSERT_TRUE(descriptor.is_object());
  for (const auto& [key, type] : format["fields"].items()) {
    ASSERT_TRUE(descriptor.contains(key)) << key;
    EXPECT_EQ(type_of(descriptor[key]), type) << key;
  }
  EXPECT_EQ(descriptor["FileVersion"], format["fileVersion"]);
  EXPECT_EQ(descriptor["CanContainContent"], true);
  ASSERT_FALSE(descriptor["Modules"].empty());
  for (const json& module : descriptor["Modules"]) {
    for (const auto& [key, type] : format["moduleFields"].items()) {
      ASSERT_TRUE(module.contains(key)) << key;
      EXPECT_EQ(type_of(module[key]), type) << key;
    }
    EXPECT_TRUE(contains(format["moduleTypes"], module["Type"])) << module["Type"];
    EXPECT_TRUE(contains(format["loadingPhases"], module["LoadingPhase"])) << module["LoadingPhase"];
    // Every module has its build rules, a class named after the module.
    const std::string name = module["Name"];
    const fs::path rules = plugin / "Source" / name / (name + ".Build.cs");
    ASSERT_TRUE(fs::is_regular_file(rules)) << rules;
    // The pattern allows whitespace around the colon before ModuleRules.
    EXPECT_TRUE(std::regex_search(read_file(rules), std::regex("class " + name + "\\s*:\\s*ModuleRules")));
    EXPECT_NE(read_file(plugin / "Source" / name / "Private" / "QuillmarkModule.cpp").find(
                  "IMPLEMENT_MODULE(FQuillmarkModule, " + name + ")"),
              std::string::npos);
  }
}

TEST(PluginTemplate, MatchesThePublishedDescriptorFormat) {
  check_plugin_folder(fs::path(QM_SOURCE_ROOT) / "templates" / "unreal");
}

TEST(PluginTemplate, ExportedCopyMatchesTooAndTheBuildShipsIt) {
  qm::test::TempDir dir;
  fs::create_directories(dir / "project");
  using namespace qm::unreal_sync;
  // This location reads the template from the source tree. Its fallback points to a folder that
  // does not exist, so only the source tree can supply the files.
  const TemplateLocation real{development_template_dir(), [] { return qm::Result<fs::path>(fs::path("/none")); }};
  auto result = export_unreal_project(real, dir / "project", dir.path(), "Demo", json::object(), {});
  ASSERT_TRUE(result) << result.error();
  check_plugin_folder(dir / "Demo_Unreal" / "Plugins" / "Quillmark");
  // The build copies the template into its resource folder, read when the
  // source tree is gone.
  const TemplateLocation shipped{dir / "no-source-tree",
                                 [] { return qm::Result<fs::path>(fs::path(QM_BINARY_ROOT) / "share" / "quillmark"); }};
  // The same export, fed only from the built resource folder, must succeed without any source
  // tree.
  auto from_resources = export_unreal_project(shipped, dir / "project", dir.path(), "Shipped", json::object(), {});
  ASSERT_TRUE(from_resources) << from_resources.error();
  check_plugin_folder(dir / "Shipped_Unreal" / "Plugins" / "Quillmark");
  // Both exports report the same written_files even though their project names differ.
  EXPECT_EQ(from_resources->written_files, result->written_files);
}

}  // namespace
