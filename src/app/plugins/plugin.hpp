#pragma once
// Plug-in commands of the page ("plugin:fs|read_file"): the router checks
// each name against the allow-list of window `main` and hands it to the
// plug-in of that name. Plug-ins read their arguments and answer exactly
// like the program's own commands (app/args.hpp), so a bad argument gets the
// same "invalid args `…` for command `…`: …" text.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_config.hpp"
#include "app/dispatch.hpp"
#include "core/result.hpp"

namespace qm::app {
class Call;
}

namespace qm::app::plugins {

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Runs `command` (the part after "|") and answers the request, now or
  // later; false, leaving the request unanswered, for a command this
  // plug-in does not have.
  virtual bool handle(std::string_view command, Request& request) = 0;
  // Work that may block on the disk runs on the command thread; work that
  // needs the window (dialogs, events) on the main thread.
  virtual bool runs_on_command_thread() const { return false; }
};

// A plug-in made of named command bodies: each reads its arguments with
// QM_ARG and answers through its Call, like the program's own handlers.
class CommandsPlugin : public Plugin {
 public:
  using Body = std::function<void(Call&)>;
  CommandsPlugin(std::string name, std::vector<std::pair<std::string, Body>> commands)
      : name_(std::move(name)), commands_(std::move(commands)) {}
  std::string_view name() const override { return name_; }
  bool handle(std::string_view command, Request& request) override;

 private:
  std::string name_;
  std::vector<std::pair<std::string, Body>> commands_;
};

// "Command {} not allowed by ACL" / "Command {} not found", the full name
// ("plugin:fs|write_text_file") in place of the braces.
std::string not_allowed_text(std::string_view full_name);
std::string not_found_text(std::string_view full_name);

inline constexpr std::string_view kPluginPrefix = "plugin:";
bool is_plugin_command(std::string_view full_name);

class Router {
 public:
  // Adds a plug-in; one already added under the same name is removed first,
  // so each name is present once, in the order of its last addition.
  void add(std::shared_ptr<Plugin> plugin);
  const std::vector<std::shared_ptr<Plugin>>& plugins() const { return plugins_; }
  Plugin* find(std::string_view name) const;

  struct Target {
    Plugin* plugin = nullptr;
    std::string command;  // "read_file"
  };
  // The plug-in and command for a full name, or the refusal text: a name
  // outside the allow-list is not allowed by ACL; an allowed name that no
  // added plug-in answers is not found.
  Result<Target> resolve(std::string_view full_name) const;

  // resolve + handle; every refusal answers the request.
  void route(Request request) const;
  // Handles a request already resolved (on whichever thread the shell chose).
  static void run(const Target& target, Request request);

 private:
  std::vector<std::shared_ptr<Plugin>> plugins_;
};

// Where the user's and the program's folders are, found once at start-up
// (the desktop's names when a session has them) and handed to every
// plug-in and scope check that names a folder.
struct UserFolders {
  std::string home, document, desktop, download, picture, audio, video, public_share, templates;
  std::string data, config, cache, temp;              // the base folders of the session
  std::string resource, app_data, app_log, app_cache;  // the program's own

  // The folders the scope patterns name ($HOME, $DOCUMENT, …).
  ScopeFolders scope() const;
  // Without a desktop session: the home folder with its Documents, Desktop
  // and Downloads, the base folders of the environment, the program's own.
  static UserFolders without_desktop();
};

// The read-only file-system plug-in `fs`: exists, read_dir, read_file,
// read_text_file, stat, lstat. Paths must be absolute and inside the scope
// (with the folders given); nothing is ever written.
std::shared_ptr<Plugin> make_fs_plugin(ScopeFolders folders);

// UserFolders::without_desktop().scope().
ScopeFolders default_scope_folders();

// `path`: the folder names of UserFolders and path arithmetic on text.
std::shared_ptr<Plugin> make_path_plugin(UserFolders folders);
// `app`: the product's name, version and identifier, and the web view's
// version (major * 10000 + minor * 100 + micro).
std::shared_ptr<Plugin> make_app_info_plugin(int shell_version);
// `resources`: the page holds no native resources, so closing one is a no-op.
std::shared_ptr<Plugin> make_resources_plugin();

// A router with the plug-ins that need no display (fs), for qm-cmd and tests.
Router make_display_free_router();

}  // namespace qm::app::plugins
