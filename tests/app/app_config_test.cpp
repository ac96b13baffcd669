/*
 * Pins the app's fixed configuration: the exact Content-Security-Policy text and how script hashes
 * extend it, the plugin command allow-list, filesystem scope and opener URL matching, and the main
 * window defaults. Each test compares against literal expected values, so a change to the
 * configured policy, to the allow-list size or to the window settings has to be mirrored here.
 */
#include "app/app_config.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using qm::app::content_security_policy;

// Expected policy text, compared byte for byte: the order of sources, spacing and "; " separators
// all count.
const std::string kConfigured =
    "default-src 'self' 'unsafe-inline' 'unsafe-eval' ipc: http://ipc.localhost; "
    "connect-src 'self' ipc: http://ipc.localhost http://localhost:* http://127.0.0.1:* "
    "ws://localhost:* ws://127.0.0.1:* https://api.github.com https://api.openai.com "
    "https://api.anthropic.com https://generativelanguage.googleapis.com https://api.deepseek.com "
    "https://api.groq.com https://openrouter.ai https://api.mistral.ai https://eu.i.posthog.com "
    "https://us.i.posthog.com; "
    "img-src 'self' asset: http://asset.localhost blob: data:; "
    "media-src 'self' asset: http://asset.localhost blob: data: http://127.0.0.1:*; "
    "frame-src 'self' blob:";

TEST(ContentSecurityPolicy, ConfiguredPolicyIsExact) {
  EXPECT_EQ(qm::app::configured_content_security_policy(), kConfigured);
  // With no hashes at all, no script-src directive is appended and the policy equals the
  // configured one.
  EXPECT_EQ(content_security_policy({}, {}), kConfigured);
}

TEST(ContentSecurityPolicy, ScriptHashesExtendDefaultSources) {
  std::vector<std::string_view> global{"'sha256-AAA='", "'sha256-BBB='"};
  std::vector<std::string_view> page{"'sha256-CCC='"};
  // script-src repeats default-src's sources and then lists the global hashes followed by the page
  // hashes, in the order given, after a "; " separator.
  EXPECT_EQ(content_security_policy(global, page),
            kConfigured +
                "; script-src 'self' 'unsafe-inline' 'unsafe-eval' ipc: http://ipc.localhost "
                "'sha256-AAA=' 'sha256-BBB=' 'sha256-CCC='");
  // An empty global list still yields script-src, holding only the page hash.
  EXPECT_EQ(content_security_policy({}, page),
            kConfigured + "; script-src 'self' 'unsafe-inline' 'unsafe-eval' ipc: http://ipc.localhost 'sha256-CCC='");
}

TEST(Capability, AllowListHasTheGrantedCommandsOnly) {
  auto allowed = qm::app::allowed_plugin_commands();
  EXPECT_EQ(allowed.size(), 114u);
  // A set of the same size as the list proves that none of the 114 entries is repeated.
  EXPECT_EQ(std::set<std::string_view>(allowed.begin(), allowed.end()).size(), 114u);
  struct Case {
    const char* plugin;
    const char* command;
    bool allowed;
  } cases[] = {
      {"fs", "read_text_file", true},  {"fs", "read_file", true},     {"fs", "exists", true},
      {"fs", "read_dir", true},        {"fs", "write_text_file", false}, {"fs", "write_file", false},
      {"fs", "remove", false},         {"fs", "rename", false},       {"fs", "mkdir", false},
      {"dialog", "open", true},        {"dialog", "save", true},      {"dialog", "message", true},
      {"dialog", "ask", false},        {"opener", "open_url", true},  {"opener", "open_path", true},
      {"window", "destroy", true},     {"window", "close", false},    {"window", "set_title", false},
      {"window", "take_restart_reason", true},
      {"path", "resolve_directory", true}, {"resources", "close", true}, {"event", "listen", true},
      {"log", "log", false},           {"shell", "execute", false},   {"FS", "read_file", false},
      {"fs", "read_file ", false},
  };
  // The last two cases show that matching is exact and case-sensitive: "FS" and "read_file " with
  // a trailing space are refused.
  for (const auto& c : cases) {
    EXPECT_EQ(qm::app::plugin_command_allowed(c.plugin, c.command), c.allowed) << c.plugin << "|" << c.command;
  }
}

TEST(Capability, ScopePatterns) {
  qm::app::ScopeFolders folders{"/home/w", "/home/w/Documents", "/home/w/Desktop", "/home/w/Downloads",
                                "/home/w/.local/share/app.quillmark.desktop"};
  std::vector<std::string_view> home_only{"$HOME", "$HOME/**"};
  struct Case {
    const char* path;
    bool inside;
  } cases[] = {
      {"/home/w", true},
      {"/home/w/", true},
      {"/home/w/project/.quillmark/state.json", true},
      {"/home/w/.git/config", true},
      {"/home/wx/file", false},
      {"/home/w/../root/secret", false},
      {"/etc/passwd", false},
      {"relative/path", false},
      {"", false},
  };
  // "/home/wx/file" shares the text prefix but not a path component; ".." is refused rather than
  // resolved; relative and empty paths are outside.
  for (const auto& c : cases) {
    EXPECT_EQ(qm::app::path_in_scope(c.path, home_only, folders), c.inside) << c.path;
  }
  // The configured fs scope ends with "**": every absolute path is inside.
  EXPECT_TRUE(qm::app::path_in_scope("/etc/hosts", qm::app::fs_scope_patterns(), folders));
  EXPECT_FALSE(qm::app::path_in_scope("etc/hosts", qm::app::fs_scope_patterns(), folders));
  // The explicit length 8 keeps the embedded NUL in the view, and such a path is refused even
  // under the catch-all "**".
  EXPECT_FALSE(qm::app::path_in_scope(std::string_view("/tmp/a\0b", 8), qm::app::fs_scope_patterns(), folders));
  // An unknown folder name matches nothing rather than everything.
  qm::app::ScopeFolders none{};
  // A ScopeFolders built with {} leaves every folder name empty, and "$HOME" must then match
  // nothing.
  EXPECT_FALSE(qm::app::path_in_scope("/anything", home_only, none));
}

TEST(Capability, OpenerScope) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.org/page", true}, {"http://127.0.0.1:4321/manual/", true},
      {"mailto:someone@example.org", true}, {"tel:+3612345678", true},
      {"file:///etc/passwd", false},      {"javascript:alert(1)", false},
      {"ftp://example.org", false},       {"HTTPS://example.org", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(qm::app::url_in_opener_scope(c.url), c.allowed) << c.url;
}

TEST(AppContext, WindowSettings) {
  qm::app::EmbeddedAssetTable empty{};
  auto context = qm::app::create_app_context(empty);
  EXPECT_EQ(context.window.label, "main");
  EXPECT_EQ(context.window.title, "Quillmark");
  EXPECT_EQ(context.window.width, 1280);
  EXPECT_EQ(context.window.height, 800);
  EXPECT_EQ(context.window.min_width, 900);
  EXPECT_EQ(context.window.min_height, 600);
  EXPECT_TRUE(context.window.decorations);
  EXPECT_FALSE(context.window.center);
  // The context points at the caller's asset table instead of holding its own, so the table must
  // outlive the context.
  EXPECT_EQ(context.assets, &empty);
}

}  // namespace
