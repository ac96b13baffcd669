// The page's path arithmetic and the folders it may ask for by name.
#include <filesystem>

#include "app/args.hpp"
#include "app/plugins/plugin.hpp"

namespace qm::app::plugins {

namespace {

namespace stdfs = std::filesystem;

// The folder a page name stands for; empty for a name it does not know or a
// folder the session does not have.
std::string directory_of(std::string_view which, const UserFolders& f) {
  // Page names to UserFolders members. appData, appLocalData and appConfig share app_data, and
  // data and localData share data; the first match in this order wins.
  static const std::pair<std::string_view, std::string UserFolders::*> kNames[] = {
      {"home", &UserFolders::home},          {"resource", &UserFolders::resource},
      {"appData", &UserFolders::app_data},   {"appLocalData", &UserFolders::app_data},
      {"appConfig", &UserFolders::app_data}, {"appLog", &UserFolders::app_log},
      {"appCache", &UserFolders::app_cache}, {"document", &UserFolders::document},
      {"desktop", &UserFolders::desktop},    {"download", &UserFolders::download},
      {"picture", &UserFolders::picture},    {"audio", &UserFolders::audio},
      {"video", &UserFolders::video},        {"public", &UserFolders::public_share},
      {"template", &UserFolders::templates}, {"data", &UserFolders::data},
      {"localData", &UserFolders::data},     {"config", &UserFolders::config},
      {"cache", &UserFolders::cache},        {"temp", &UserFolders::temp},
  };
  for (const auto& [name, member] : kNames) {
    if (name == which) return f.*member;
  }
  return {};
}

// "join" puts the parts together; "resolve" starts from the working folder.
void join(Call& call, bool from_working_folder) {
  QM_ARG(paths, call.arg<std::vector<std::string>>("paths"));
  // An absolute part replaces everything before it, and lexically_normal works on the text alone:
  // ["a", "./b", "../c"] gives "a/c", ["a", "/b"] gives "/b", and join with no parts gives "".
  stdfs::path p = from_working_folder ? stdfs::current_path() : stdfs::path();
  for (const std::string& part : *paths) p /= part;
  call.reply(json(p.lexically_normal().string()));
}

}  // namespace

std::shared_ptr<Plugin> make_path_plugin(UserFolders folders) {
  // One copy of the folders, shared by every copy of the command body that captures it.
  auto f = std::make_shared<const UserFolders>(std::move(folders));
  return std::make_shared<CommandsPlugin>(
      "path",
      std::vector<std::pair<std::string, CommandsPlugin::Body>>{
          {"resolve_directory",
           [f](Call& call) {
             QM_ARG(directory, call.arg<std::string>("directory"));
             QM_ARG(sub, call.optional<std::string>("path"));
             std::string dir = directory_of(*directory, *f);
             // An empty folder gets the same refusal whether the name is unknown or the session
             // lacks that folder.
             if (dir.empty()) return call.fail_with("unknown path: " + *directory);
             stdfs::path p(dir);
             // An absent or empty sub path leaves the folder itself; appLog with "x/../a.log"
             // gives "<app_log>/a.log".
             if (*sub && !(*sub)->empty()) p /= **sub;
             call.reply(json(p.lexically_normal().string()));
           }},
          {"dirname",
           [](Call& call) {
             QM_ARG(path, call.arg<std::string>("path"));
             stdfs::path p(*path);
             // A trailing separator is dropped first, so "/a/b/" answers "/a". "/" is left alone
             // by the size check; it and a bare "a" have no distinct parent and fail.
             if (p.has_filename() == false && p.string().size() > 1) p = p.parent_path();
             if (!p.has_parent_path() || p.parent_path() == p) return call.fail_with("Path has no parent");
             call.reply(json(p.parent_path().string()));
           }},
          {"basename",
           [](Call& call) {
             QM_ARG(path, call.arg<std::string>("path"));
             QM_ARG(ext, call.optional<std::string>("ext"));
             stdfs::path p(*path);
             if (!p.has_filename() && p.string().size() > 1) p = p.parent_path();
             std::string base = p.filename().string();
             // The suffix is cut only when something is left: "x.md" with ".md" gives "x", but
             // ".md" stays ".md".
             if (*ext && base.ends_with(**ext) && base.size() > (*ext)->size()) {
               base.resize(base.size() - (*ext)->size());
             }
             call.reply(json(base));
           }},
          {"extname",
           [](Call& call) {
             QM_ARG(path, call.arg<std::string>("path"));
             std::string e = stdfs::path(*path).extension().string();
             // extension() keeps its dot, which is dropped here: "b.tar.gz" gives "gz", while
             // ".bashrc" has no extension and gives "".
             call.reply(json(e.empty() ? std::string() : e.substr(1)));
           }},
          {"is_absolute",
           [](Call& call) {
             QM_ARG(path, call.arg<std::string>("path"));
             call.reply(json(stdfs::path(*path).is_absolute()));
           }},
          {"join", [](Call& call) { join(call, false); }},
          {"resolve", [](Call& call) { join(call, true); }},
          {"normalize",
           [](Call& call) {
             QM_ARG(path, call.arg<std::string>("path"));
             // Textual only: ".." is folded without looking at the disk or following links.
             call.reply(json(stdfs::path(*path).lexically_normal().string()));
           }},
      });
}

}  // namespace qm::app::plugins
