/*
 * Turns the MCP servers of a Codex TOML configuration into JSON the app can import. The file is
 * read whole (it must be UTF-8), parsed with toml++, and each table under [mcp_servers] is
 * examined in ascending name order. A server with a command becomes a stdio item, one with a
 * non-blank string url an http item; a url that is blank or not a string lands in skippedHttp, and
 * a table with neither is dropped without mention. Environment names from env_vars and env are
 * merged per item, while env's values are returned apart under envValues, keyed by server name.
 */
#include "mcp/codex_import.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <toml++/toml.h>
#include <vector>

#include "core/error.hpp"
#include "core/text.hpp"

namespace qm::mcp {
namespace {

// An unset variable or one that is not UTF-8 counts as absent, so the caller falls through to its
// next choice.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !text::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

// Reads until read returns 0, retrying on EINTR; the error text is taken before close so close
// cannot alter errno.
Result<std::string> read_whole(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(last_os_error());
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string e = last_os_error();
      ::close(fd);
      return fail(e);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!text::is_valid_utf8(out)) return fail("stream did not contain valid UTF-8");
  return out;
}

// A null array gives an empty list; elements that are not strings are skipped.
std::vector<std::string> collect_strings(const toml::array* array) {
  std::vector<std::string> out;
  if (!array) return out;
  for (const auto& item : *array)
    if (auto s = item.value<std::string>(); s && item.is_string()) out.push_back(*s);
  return out;
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
  for (const auto& e : list)
    if (e == s) return true;
  return false;
}

// Elements may be "NAME" or { name = "NAME", source = ... }; names are trimmed, tables with source
// "remote" are left out, and empty or repeated names are dropped, keeping first order. ["A",
// {name=" A "}, {name="B", source="remote"}] gives ["A"].
std::vector<std::string> read_codex_env_var_names(const toml::node* node) {
  std::vector<std::string> names;
  const toml::array* array = node ? node->as_array() : nullptr;
  if (!array) return names;
  for (const auto& item : *array) {
    std::string name;
    if (item.is_string()) {
      name = text::trim(*item.value<std::string>());
    } else if (const toml::table* t = item.as_table()) {
      const toml::node* n = t->get("name");
      if (!n || !n->is_string()) continue;
      name = text::trim(*n->value<std::string>());
      const toml::node* source = t->get("source");
      if (source && source->is_string() && *source->value<std::string>() == "remote") continue;
    } else {
      continue;
    }
    if (name.empty() || contains(names, name)) continue;
    names.push_back(name);
  }
  return names;
}

// Only string values are kept; the map holds keys in byte order.
std::map<std::string, std::string> read_codex_env_table(const toml::node* node) {
  std::map<std::string, std::string> out;
  const toml::table* table = node ? node->as_table() : nullptr;
  if (!table) return out;
  for (const auto& [key, value] : *table)
    if (value.is_string()) out.emplace(std::string(key.str()), *value.value<std::string>());
  return out;
}

ordered_json string_array(const std::vector<std::string>& list) {
  ordered_json out = ordered_json::array();
  for (const auto& s : list) out.push_back(s);
  return out;
}

}  // namespace

// USERPROFILE is tried before HOME; with neither, the relative ".codex/config.toml" is resolved
// against the current directory.
std::filesystem::path default_codex_config_path() {
  std::optional<std::string> home = env_text("USERPROFILE");
  if (!home) home = env_text("HOME");
  if (!home) return std::filesystem::path(".codex") / "config.toml";
  return std::filesystem::path(*home) / ".codex" / "config.toml";
}

Result<ordered_json> import_codex_config(const std::optional<std::string>& given) {
  const std::string path = given ? *given : default_codex_config_path().string();
  auto content = read_whole(path);
  if (!content) return fail("Could not read Codex config at " + path + ": " + content.error());
  toml::table root;
  try {
    root = toml::parse(*content);
  } catch (const toml::parse_error& e) {
    return fail("Invalid TOML: " + std::string(e.description()));
  }
  // A missing or non-table [mcp_servers] is an error, but an empty one yields empty lists.
  const toml::table* servers = root["mcp_servers"].as_table();
  if (!servers) return fail("No [mcp_servers] section found in config");

  ordered_json imported = ordered_json::array();
  ordered_json skipped = ordered_json::array();
  ordered_json env_values = ordered_json::object();
  // std::map keys: ascending byte order of the Codex names.
  std::map<std::string, const toml::table*> ordered;
  // Entries under mcp_servers that are not tables are ignored.
  for (const auto& [key, value] : *servers)
    if (const toml::table* t = value.as_table()) ordered.emplace(std::string(key.str()), t);

  for (const auto& [name, server] : ordered) {
    const toml::node* command_node = server->get("command");
    const std::string command =
        command_node && command_node->is_string() ? text::trim(*command_node->value<std::string>()) : std::string();
    const toml::node* url_node = server->get("url");
    const toml::node* enabled_node = server->get("enabled");
    // True only when the key is present and a boolean true; a missing or non-boolean value gives
    // false.
    const bool enabled = enabled_node && enabled_node->is_boolean() && *enabled_node->value<bool>();

    ordered_json item = ordered_json::object();
    std::vector<std::string> roots;
    item["codexName"] = name;
    // A non-blank command wins when both command and url are present.
    if (!command.empty()) {
      std::string label = name;
      // "my-fs_server" becomes the label "my fs server".
      for (char& c : label)
        if (c == '-' || c == '_') c = ' ';
      const toml::node* args_node = server->get("args");
      std::vector<std::string> args = collect_strings(args_node ? args_node->as_array() : nullptr);
      // Only the first argument containing "server-filesystem" splits:
      // ["-y","@x/server-filesystem","/a","/b"] keeps the first two as args and gives roots
      // ["/a","/b"].
      for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].find("server-filesystem") == std::string::npos) continue;
        roots.assign(args.begin() + static_cast<long>(i) + 1, args.end());
        args.resize(i + 1);
        break;
      }
      item["label"] = label;
      item["enabled"] = enabled;
      item["transport"] = "stdio";
      item["command"] = command;
      item["args"] = string_array(args);
    } else if (url_node) {
      const std::string url = url_node->is_string() ? text::trim(*url_node->value<std::string>()) : std::string();
      if (url.empty()) {
        skipped.push_back(name);
        continue;
      }
      item["label"] = name;
      item["enabled"] = enabled;
      item["transport"] = "http";
      item["command"] = "";
      item["args"] = ordered_json::array();
      item["url"] = url;
    } else {
      continue;
    }

    // env_vars names come first, then env keys not already listed, in byte order.
    std::vector<std::string> names = read_codex_env_var_names(server->get("env_vars"));
    const auto env = read_codex_env_table(server->get("env"));
    for (const auto& [key, value] : env)
      if (!contains(names, key)) names.push_back(key);
    // envValues gets an entry only for servers whose env table holds at least one string value.
    if (!env.empty()) {
      ordered_json values = ordered_json::object();
      for (const auto& [key, value] : env) values[key] = value;
      env_values[name] = std::move(values);
    }
    item["envKeyNames"] = string_array(names);
    const toml::node* tools_node = server->get("enabled_tools");
    auto tools = collect_strings(tools_node ? tools_node->as_array() : nullptr);
    // toolAllowlist and filesystemRoots are added only when non-empty.
    if (!tools.empty()) item["toolAllowlist"] = string_array(tools);
    if (!roots.empty()) item["filesystemRoots"] = string_array(roots);
    imported.push_back(std::move(item));
  }

  ordered_json out = ordered_json::object();
  out["imported"] = std::move(imported);
  out["skippedHttp"] = std::move(skipped);
  out["envValues"] = std::move(env_values);
  out["sourcePath"] = path;
  return out;
}

}  // namespace qm::mcp
