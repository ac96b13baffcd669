// What the page may ask about the program itself.
#include "app/args.hpp"
#include "app/plugins/plugin.hpp"

namespace qm::app::plugins {

// Answers fixed values under "app". Three constants are sent as strings, shell_version is the
// number given at creation, and multiple windows are always reported as false. The text lambda
// captures a string_view, so each constant must outlive the plugin.
std::shared_ptr<Plugin> make_app_info_plugin(int shell_version) {
  auto text = [](std::string_view value) {
    return [value](Call& call) { call.reply(json(std::string(value))); };
  };
  return std::make_shared<CommandsPlugin>(
      "app", std::vector<std::pair<std::string, CommandsPlugin::Body>>{
                 {"name", text(kProductName)},
                 {"version", text(kVersion)},
                 {"identifier", text(kIdentifier)},
                 {"shell_version", [shell_version](Call& call) { call.reply(json(shell_version)); }},
                 {"supports_multiple_windows", [](Call& call) { call.reply(json(false)); }},
             });
}

// "close" does nothing and answers null.
std::shared_ptr<Plugin> make_resources_plugin() {
  return std::make_shared<CommandsPlugin>(
      "resources", std::vector<std::pair<std::string, CommandsPlugin::Body>>{
                       {"close", [](Call& call) { call.reply_null(); }},
                   });
}

}  // namespace qm::app::plugins
