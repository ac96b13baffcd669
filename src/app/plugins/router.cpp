/*
 * Turns a full name "plugin:<name>|<command>" into a plug-in and a command, and runs it. route
 * calls resolve, which checks in turn the prefix, the bar, the allow-list and the added plug-ins.
 * It then calls run, which hands the request to the plug-in's handle. Every refusal is answered
 * with a failure reply. CommandsPlugin finds its body by a linear search over its named bodies.
 */
#include "app/plugins/plugin.hpp"

#include <algorithm>

#include "app/args.hpp"

namespace qm::app::plugins {

std::string not_allowed_text(std::string_view full_name) {
  return "Command " + std::string(full_name) + " not allowed by ACL";
}

std::string not_found_text(std::string_view full_name) {
  return "Command " + std::string(full_name) + " not found";
}

bool is_plugin_command(std::string_view full_name) { return full_name.starts_with(kPluginPrefix); }

void Router::add(std::shared_ptr<Plugin> plugin) {
  // Erasing first keeps one plug-in per name, the newest, at the end.
  std::erase_if(plugins_, [&](const auto& p) { return p->name() == plugin->name(); });
  plugins_.push_back(std::move(plugin));
}

Plugin* Router::find(std::string_view name) const {
  for (const auto& p : plugins_) {
    if (p->name() == name) return p.get();
  }
  return nullptr;
}

Result<Router::Target> Router::resolve(std::string_view full_name) const {
  if (!is_plugin_command(full_name)) return fail(not_found_text(full_name));
  std::string_view rest = full_name.substr(kPluginPrefix.size());
  std::size_t bar = rest.find('|');
  // "plugin:fs" has no bar and is refused by ACL, while a name without the prefix, like
  // "fs|exists", is not found.
  if (bar == std::string_view::npos) return fail(not_allowed_text(full_name));
  std::string_view plugin = rest.substr(0, bar);
  std::string_view command = rest.substr(bar + 1);
  // The allow-list is checked before the lookup, so a refused name reports ACL even when no
  // plug-in has that name.
  if (!plugin_command_allowed(plugin, command)) return fail(not_allowed_text(full_name));
  Plugin* p = find(plugin);
  if (p == nullptr) return fail(not_found_text(full_name));
  return Target{p, std::string(command)};
}

void Router::run(const Target& target, Request request) {
  // A plug-in that does not know the command leaves the request untouched.
  if (!target.plugin->handle(target.command, request)) {
    request.responder.answer(Reply::failure(not_found_text(request.name)));
  }
}

bool CommandsPlugin::handle(std::string_view command, Request& request) {
  for (const auto& [name, body] : commands_) {
    if (name != command) continue;
    // With two bodies of one name, the first one listed runs.
    Call call(request, command);
    body(call);
    return true;
  }
  return false;
}

void Router::route(Request request) const {
  auto target = resolve(request.name);
  if (!target) {
    request.responder.answer(Reply::failure(target.error()));
    return;
  }
  run(*target, std::move(request));
}

ScopeFolders default_scope_folders() { return UserFolders::without_desktop().scope(); }

Router make_display_free_router() {
  Router router;
  router.add(make_fs_plugin(default_scope_folders()));
  return router;
}

}  // namespace qm::app::plugins
