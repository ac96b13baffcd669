/*
 * Exercises the plug-in Router and four built-in plug-ins through one helper, route. It builds a
 * Request from a command name and JSON body, passes it to Router::route with a responder that
 * stores the Reply, and expects an answer. A stub plug-in that echoes its tag shows how a repeated
 * name replaces an earlier one. It also shows how commands outside the allowed list are refused
 * before any plug-in sees them, and how a declined command becomes not found. Later tests cover
 * the fs plug-in's reads and argument errors, the path plug-in's folder lookups and path text
 * operations, and the fixed answers of the app and resources plug-ins.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/plugins/plugin.hpp"

namespace {

namespace fs = std::filesystem;
using qm::json;
using qm::app::Reply;
using qm::app::Request;
using qm::app::plugins::Plugin;
using qm::app::plugins::Router;

// Answers every command except unknown_here with the JSON string tag:command, so a test can tell
// which of two same-named plug-ins took a request; returning false means the plug-in declined.
class Named final : public Plugin {
 public:
  Named(std::string name, std::string tag) : name_(std::move(name)), tag_(std::move(tag)) {}
  std::string_view name() const override { return name_; }
  bool handle(std::string_view command, Request& request) override {
    if (command == "unknown_here") return false;
    request.responder.answer(Reply::success(json(tag_ + ":" + std::string(command)).dump()));
    return true;
  }

 private:
  std::string name_, tag_;
};

// The responder's lambda captures out by reference, so the helper reads the answer only if route
// replied before returning; without one, the EXPECT fails and a failure Reply lets the caller's
// checks continue.
Reply route(const Router& router, const std::string& name, json args = json::object()) {
  std::optional<Reply> out;
  Request request;
  request.name = name;
  request.body = std::move(args);
  request.responder = qm::app::Responder([&](Reply r) { out = std::move(r); });
  router.route(std::move(request));
  EXPECT_TRUE(out.has_value()) << name;
  return out.value_or(Reply::failure("no answer"));
}

TEST(PluginRouter, AddingANameAgainKeepsOnlyTheLaterOneAtTheEnd) {
  Router router;
  router.add(std::make_shared<Named>("fs", "first"));
  router.add(std::make_shared<Named>("dialog", "d"));
  router.add(std::make_shared<Named>("opener", "o"));
  // Adding fs again drops the earlier fs entry and appends the new one. The listing therefore
  // reads dialog, opener, fs, and requests reach the tag second.
  router.add(std::make_shared<Named>("fs", "second"));
  std::vector<std::string_view> names;
  for (const auto& p : router.plugins()) names.push_back(p->name());
  EXPECT_EQ(names, (std::vector<std::string_view>{"dialog", "opener", "fs"}));
  EXPECT_EQ(route(router, "plugin:fs|exists").value_json, "\"second:exists\"");
}

// Every row is refused by the router itself. The fs write and remove commands, the whole log
// plug-in, a name with no command part and a wrong-case plug-in name all fail the allowed list.
// tray|new passes the list but finds no plug-in, so it gets the other text.
TEST(PluginRouter, RefusalTexts) {
  Router router;
  router.add(std::make_shared<Named>("fs", "x"));
  struct Case {
    const char* name;
    const char* error;
  } cases[] = {
      {"plugin:fs|write_text_file", "Command plugin:fs|write_text_file not allowed by ACL"},
      {"plugin:fs|remove", "Command plugin:fs|remove not allowed by ACL"},
      {"plugin:log|log", "Command plugin:log|log not allowed by ACL"},
      {"plugin:fs", "Command plugin:fs not allowed by ACL"},
      {"plugin:Fs|exists", "Command plugin:Fs|exists not allowed by ACL"},
      // Allowed, but no plug-in of that name is present.
      {"plugin:tray|new", "Command plugin:tray|new not found"},
  };
  for (const auto& c : cases) {
    Reply r = route(router, c.name);
    EXPECT_FALSE(r.ok) << c.name;
    if (c.error) {
      EXPECT_EQ(r.error, c.error);
    }
  }
}

// Picky declines everything; the router turns that false into the same not found text as an absent
// plug-in, and watch must have passed the allowed list to get there.
TEST(PluginRouter, UnknownCommandOfAPresentPluginIsNotFound) {
  class Picky final : public Plugin {
   public:
    std::string_view name() const override { return "fs"; }
    bool handle(std::string_view, Request&) override { return false; }
  };
  Router router;
  router.add(std::make_shared<Picky>());
  Reply r = route(router, "plugin:fs|watch");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Command plugin:fs|watch not found");
}

class FsPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qm-fs-plugin-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "sub");
    std::ofstream(dir_ / "hello.txt", std::ios::binary) << "h\xc3\xa9llo";
    std::ofstream(dir_ / "bin.dat", std::ios::binary) << std::string("\x00\xff\x10", 3);
    // The dot file shows that read_dir is expected to list hidden entries too.
    std::ofstream(dir_ / ".hidden", std::ios::binary) << "x";
    // The plug-in gets the default scope folders, and these tests expect reads under the system
    // temporary folder to fall inside that scope.
    router_.add(qm::app::plugins::make_fs_plugin(qm::app::plugins::default_scope_folders()));
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string p(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
  Router router_;
};

TEST_F(FsPluginTest, ReadsFilesAndFolders) {
  EXPECT_EQ(route(router_, "plugin:fs|exists", {{"path", p("hello.txt")}}).value_json, "true");
  EXPECT_EQ(route(router_, "plugin:fs|exists", {{"path", p("missing")}}).value_json, "false");
  EXPECT_EQ(route(router_, "plugin:fs|read_text_file", {{"path", p("hello.txt")}}).value_json, "\"h\xc3\xa9llo\"");
  // read_file answers with the raw bytes as a JSON array of numbers, one per byte, including the
  // zero byte.
  EXPECT_EQ(route(router_, "plugin:fs|read_file", {{"path", p("bin.dat")}}).value_json, "[0,255,16]");

  Reply listing = route(router_, "plugin:fs|read_dir", {{"path", dir_.string()}});
  ASSERT_TRUE(listing.ok) << listing.error;
  json entries = json::parse(listing.value_json);
  std::set<std::string> names;
  // A set is used because read_dir's entry order isn't asserted; only the names and the sub
  // folder's isDirectory flag are checked.
  for (const auto& e : entries) names.insert(e["name"].get<std::string>());
  EXPECT_EQ(names, (std::set<std::string>{".hidden", "bin.dat", "hello.txt", "sub"}));
  for (const auto& e : entries) {
    if (e["name"] == "sub") {
      EXPECT_TRUE(e["isDirectory"].get<bool>());
    }
  }
}

TEST_F(FsPluginTest, RefusesBadPathsAndArguments) {
  Reply missing = route(router_, "plugin:fs|read_text_file", {{"path", p("missing.txt")}});
  EXPECT_FALSE(missing.ok);
  // A missing file's error carries the system error number in the form (os error N), so only that
  // substring is checked.
  EXPECT_NE(missing.error.find("(os error 2)"), std::string::npos) << missing.error;

  Reply folder = route(router_, "plugin:fs|read_text_file", {{"path", dir_.string()}});
  EXPECT_FALSE(folder.ok);

  Reply relative = route(router_, "plugin:fs|read_text_file", {{"path", "hello.txt"}});
  EXPECT_EQ(relative.error, "forbidden path: hello.txt");

  Reply no_path = route(router_, "plugin:fs|read_file", json::object());
  EXPECT_EQ(no_path.error,
            "invalid args `path` for command `read_file`: command read_file missing required key path");

  // An array body gets the same missing key text as an empty object. A value of the wrong type,
  // the number below, gets a different message after the same prefix.
  Reply not_object = route(router_, "plugin:fs|exists", json::array({p("hello.txt")}));
  EXPECT_EQ(not_object.error, "invalid args `path` for command `exists`: command exists missing required key path");

  Reply number = route(router_, "plugin:fs|exists", {{"path", 5}});
  EXPECT_FALSE(number.ok);
  EXPECT_TRUE(number.error.starts_with("invalid args `path` for command `exists`: ")) << number.error;

  // Nothing writes: the write commands never reach the plug-in.
  Reply write = route(router_, "plugin:fs|write_text_file", {{"path", p("new.txt")}, {"contents", "x"}});
  EXPECT_EQ(write.error, "Command plugin:fs|write_text_file not allowed by ACL");
  EXPECT_FALSE(fs::exists(dir_ / "new.txt"));
}

}  // namespace

namespace {

TEST(PathPlugin, FolderNamesComeFromTheOneFolderRecordAndPathsAreText) {
  qm::app::plugins::UserFolders folders;
  folders.home = "/home/w";
  folders.document = "/home/w/Dokumentumok";
  folders.app_data = "/home/w/.local/share/app";
  folders.app_cache = "/home/w/.cache/app";
  folders.resource = "/opt/qm/share";
  Router router;
  router.add(qm::app::plugins::make_path_plugin(folders));
  struct Case {
    const char* command;
    json args;
    bool ok;
    std::string answer;
  };
  // The rows expect these results: appConfig resolves under app_data; a joined path is normalised
  // so that x/.. drops out; a null path is ignored. Names with no folder in the record, or in the
  // wrong case, give unknown path. dirname ignores a trailing slash and fails at the root.
  // basename keeps .json when stripping would leave nothing. extname takes only the last part,
  // without its dot.
  const Case cases[] = {
      {"resolve_directory", {{"directory", "document"}}, true, "\"/home/w/Dokumentumok\""},
      {"resolve_directory", {{"directory", "appConfig"}, {"path", "x/../settings.json"}}, true,
       "\"/home/w/.local/share/app/settings.json\""},
      {"resolve_directory", {{"directory", "appCache"}}, true, "\"/home/w/.cache/app\""},
      {"resolve_directory", {{"directory", "resource"}, {"path", nullptr}}, true, "\"/opt/qm/share\""},
      // Known names the session has no folder for, and unknown names.
      {"resolve_directory", {{"directory", "video"}}, false, "unknown path: video"},
      {"resolve_directory", {{"directory", "Home"}}, false, "unknown path: Home"},
      {"resolve_directory", json::object(), false,
       "invalid args `directory` for command `resolve_directory`: command resolve_directory missing required key "
       "directory"},
      {"dirname", {{"path", "/a/b/"}}, true, "\"/a\""},
      {"dirname", {{"path", "/"}}, false, "Path has no parent"},
      {"basename", {{"path", "/a/story.json"}, {"ext", ".json"}}, true, "\"story\""},
      {"basename", {{"path", "/a/.json"}, {"ext", ".json"}}, true, "\".json\""},
      {"extname", {{"path", "/a/b.tar.gz"}}, true, "\"gz\""},
      {"is_absolute", {{"path", "a/b"}}, true, "false"},
      {"join", {{"paths", {"/a", "b/../c"}}}, true, "\"/a/c\""},
      {"normalize", {{"path", "/a/./b//c"}}, true, "\"/a/b/c\""},
  };
  for (const Case& c : cases) {
    Reply reply = route(router, std::string("plugin:path|") + c.command, c.args);
    EXPECT_EQ(reply.ok, c.ok) << c.command << " " << c.args.dump();
    // A passing row compares the JSON text of the value, a failing row the plain error text.
    EXPECT_EQ(c.ok ? reply.value_json : reply.error, c.answer) << c.command << " " << c.args.dump();
  }
}

TEST(AppInfoPlugin, NamesTheProductAndTheWebViewVersion) {
  Router router;
  // Both plug-ins share one router and answer under separate names; shell_version returns the
  // number given to make_app_info_plugin, and resources close answers null.
  router.add(qm::app::plugins::make_app_info_plugin(24403));
  router.add(qm::app::plugins::make_resources_plugin());
  EXPECT_EQ(route(router, "plugin:app|name").value_json, "\"Quillmark\"");
  EXPECT_EQ(route(router, "plugin:app|shell_version").value_json, "24403");
  EXPECT_EQ(route(router, "plugin:app|supports_multiple_windows").value_json, "false");
  EXPECT_EQ(route(router, "plugin:resources|close").value_json, "null");
}

}  // namespace
