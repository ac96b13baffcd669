// The command surface as the page sees it: exactly 57 names, and each
// command's argument keys read in table order.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/args.hpp"
#include "app/dispatch.hpp"
#include "mcp/manager.hpp"

namespace {

using qm::json;

// The expected names in table order; the first test compares order as well as content.
const std::vector<std::string> kNames = {
    "open_user_manual", "git_available", "write_project_files", "write_project_text_file",
    "write_project_asset_file", "create_project_folder", "remove_project_path", "rename_project_path",
    "write_selected_text_file", "write_selected_binary_file", "create_project_directory",
    "remove_project_directory", "list_foreign_project_entries", "ensure_demo_project", "sanitize_flow_graphs", "git_status",
    "git_get_author_identity", "git_set_author_identity", "git_head_project_snapshot", "git_init",
    "git_commit_project", "git_create_draft", "git_save_draft", "git_fetch", "git_publish", "git_push",
    "git_pull", "git_clone", "git_connect_remote", "git_disconnect_remote", "git_prepare_merge",
    "git_apply_merge", "git_abort_merge", "git_check_draft_close", "git_close_draft", "git_repository_trust_status", "git_trust_repository",
    "git_trusted_repositories", "git_withdraw_repository_trust", "get_api_secret",
    "set_api_secret", "delete_api_secret", "mcp_list_tools", "mcp_test_connection", "mcp_call_tool",
    "mcp_disconnect", "mcp_server_status", "mcp_oauth_start", "mcp_oauth_finish",
    "mcp_register_external_editors", "mcp_import_codex_config", "mcp_default_codex_config_path",
    "export_unreal_project", "start_unreal_sync_server", "stop_unreal_sync_server", "unreal_sync_status",
    "push_unreal_story_update"};

// Besides order and uniqueness, every name must be 8 to 29 bytes long: "git_push" is the shortest
// and "mcp_default_codex_config_path" the longest.
TEST(CommandTable, HoldsExactlyTheFiftySevenNames) {
  std::vector<std::string> names;
  // Entries are copied out as strings so the two lists can be compared with operator==.
  for (const auto& entry : qm::app::command_table()) names.emplace_back(entry.name);
  EXPECT_EQ(names, kNames);
  // The set's size confirms that none of the 57 names repeats.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 57u);
  for (const auto& name : names) {
    EXPECT_GE(name.size(), 8u) << name;
    EXPECT_LE(name.size(), 29u) << name;
  }
}

// known is what dispatch_command returned; reply is set only if the responder was called.
struct Outcome {
  bool known = false;
  std::optional<qm::app::Reply> reply;
};

// Builds a Request with a manager and an AppHandle whose directories do not exist, then dispatches
// it on the calling thread. Both statics are shared by every test in the file. The responder
// captures the local outcome by reference, so these tests rely on dispatch answering before it
// returns.
Outcome call(const std::string& name, json args) {
  static qm::mcp::McpManager manager;
  static const qm::app::AppHandle app{"/nonexistent/resources", "/nonexistent/data", "/nonexistent/logs"};
  Outcome outcome;
  qm::app::Request request;
  request.name = name;
  request.body = std::move(args);
  request.app = &app;
  request.manager = &manager;
  request.responder = qm::app::Responder([&outcome](qm::app::Reply r) { outcome.reply = std::move(r); });
  outcome.known = qm::app::dispatch_command(std::move(request));
  return outcome;
}

// Each name sits just outside the table: case changes, spaces, a hyphen, one byte short or long,
// lengths 7 and 30 outside the 8..29 range, empty, a plug-in name, and "git_status" plus a NUL
// byte (11 bytes). All are unknown and get no reply, because the not-found answer is left to the
// caller.
TEST(CommandTable, NamesMatchWholeAndByteExact) {
  for (const std::string& name : std::vector<std::string>{"Git_status", "git_status ", " git_status", "git-status", "GIT_STATUS", "git_statu", "git_statuss",
        "abcdefg", "abcdefghijabcdefghijabcdefghij", "", "plugin:fs|exists", std::string("git_status\0", 11)}) {
    const Outcome outcome = call(name, json::object());
    EXPECT_FALSE(outcome.known) << name;
    EXPECT_FALSE(outcome.reply.has_value()) << name;  // dropped unanswered
  }
  // The text the bridge sends for such names, as its routing tests expect.
  EXPECT_EQ(qm::app::command_not_found_text("Git_status"), "Command Git_status not found");
}

// An array in place of an object counts as every key missing. Each listed command is known,
// answers once, and fails with an "invalid args `" error without running. The skipped commands
// have no page arguments or only optional ones, so an array would let them run.
TEST(CommandTable, EveryKnownCommandAnswersOnceEvenWithBadArguments) {
  for (const auto& name : kNames) {
    if (name == "ensure_demo_project" || name == "git_available" || name == "open_user_manual" ||
        name == "mcp_default_codex_config_path" || name == "stop_unreal_sync_server" ||
        name == "unreal_sync_status" || name == "start_unreal_sync_server" || name == "mcp_import_codex_config" ||
        name == "git_trusted_repositories")
      continue;  // these run with no page arguments at all
    const Outcome outcome = call(name, json::array());
    EXPECT_TRUE(outcome.known) << name;
    ASSERT_TRUE(outcome.reply.has_value()) << name;
    EXPECT_FALSE(outcome.reply->ok) << name;
    // rfind at position 0 returning 0 is a starts-with check.
    EXPECT_EQ(outcome.reply->error.rfind("invalid args `", 0), 0u) << outcome.reply->error;
  }
}

// Each command's page arguments in reading order. `sample` is a value of the
// right kind; `bad` a value of the wrong kind (used for optional keys, which
// are never reported missing). A command never receives all of its
// arguments here, so nothing runs.
struct Arg {
  std::string key;
  json sample;
  // Optional keys are never reported missing, so the ordering test feeds them a wrong kind
  // instead.
  bool optional = false;
};

const json kText = "text";
// A config of the right kind, used where a command's config argument must pass so that later keys
// are reached.
const json kConfig = {{"serverId", "s"}, {"transport", "stdio"}};

// Each command's keys in the order the command reads them; the ordering test walks this list
// position by position.
const std::vector<std::pair<std::string, std::vector<Arg>>> kArguments = {
    {"open_user_manual", {{"path", kText, true}}},
    {"write_project_files", {{"root", kText}, {"files", json::array()}}},
    {"write_project_text_file", {{"root", kText}, {"relativePath", kText}, {"contents", kText}}},
    {"write_project_asset_file", {{"root", kText}, {"relativePath", kText}, {"contents", json::array()}}},
    {"create_project_folder", {{"root", kText}, {"relativePath", kText}}},
    {"remove_project_path", {{"root", kText}, {"relativePath", kText}, {"recursive", true}}},
    {"rename_project_path", {{"root", kText}, {"fromRelativePath", kText}, {"toRelativePath", kText}}},
    {"write_selected_text_file", {{"path", kText}, {"contents", kText}}},
    {"write_selected_binary_file", {{"path", kText}, {"contents", json::array()}}},
    {"create_project_directory", {{"path", kText}}},
    {"remove_project_directory", {{"path", kText}, {"wholeFolder", false, true}}},
    {"list_foreign_project_entries", {{"path", kText}}},
    {"sanitize_flow_graphs", {{"flows", json::object()}}},
    {"git_status", {{"projectPath", kText}}},
    {"git_get_author_identity", {{"projectPath", kText}}},
    {"git_set_author_identity",
     {{"projectPath", kText}, {"identity", {{"name", "n"}, {"email", "e"}, {"configuredLocally", true}}}}},
    {"git_head_project_snapshot", {{"projectPath", kText}}},
    {"git_init", {{"projectPath", kText}}},
    {"git_commit_project", {{"projectPath", kText}, {"message", kText}}},
    {"git_create_draft", {{"projectPath", kText}, {"branch", kText}}},
    {"git_save_draft", {{"projectPath", kText}, {"message", kText}}},
    {"git_fetch", {{"projectPath", kText}}},
    {"git_publish", {{"projectPath", kText}, {"url", kText}, {"message", kText}}},
    {"git_push", {{"projectPath", kText}}},
    {"git_pull", {{"projectPath", kText}}},
    {"git_clone", {{"url", kText}, {"parentDir", kText}, {"folderName", kText}}},
    {"git_connect_remote", {{"projectPath", kText}, {"url", kText}}},
    {"git_disconnect_remote", {{"projectPath", kText}}},
    {"git_prepare_merge", {{"projectPath", kText}}},
    {"git_apply_merge",
     {{"projectPath", kText},
      {"expectedMain", kText},
      {"expectedDraft", kText},
      {"files", json::array()},
      {"deletedPaths", json::array()},
      {"blobResolutions", json::array()}}},
    {"git_abort_merge", {{"projectPath", kText}}},
    {"git_check_draft_close", {{"projectPath", kText}}},
    {"git_repository_trust_status", {{"projectPath", kText}}},
    {"git_trust_repository", {{"projectPath", kText}}},
    {"git_withdraw_repository_trust", {{"repository", kText}}},
    {"git_close_draft",
     {{"projectPath", kText}, {"allowDiscard", true}, {"deleteRemote", false}, {"semanticProof", nullptr, true}}},
    {"get_api_secret", {{"account", kText}}},
    {"set_api_secret", {{"account", kText}, {"secret", kText}}},
    {"delete_api_secret", {{"account", kText}}},
    {"mcp_list_tools", {{"config", kConfig}}},
    {"mcp_test_connection", {{"config", kConfig}}},
    {"mcp_call_tool", {{"config", kConfig}, {"toolName", kText}, {"arguments", nullptr}}},
    {"mcp_disconnect", {{"serverId", kText}}},
    {"mcp_server_status", {{"serverId", kText}}},
    {"mcp_oauth_start", {{"mcpUrl", kText}}},
    {"mcp_oauth_finish", {{"flowId", kText}}},
    {"mcp_register_external_editors", {{"mcpServerScript", kText}, {"projectPath", kText}}},
    {"mcp_import_codex_config", {{"path", kText, true}}},
    {"export_unreal_project",
     {{"projectPath", kText},
      {"outputDir", kText},
      {"projectName", kText},
      {"story", json::object()},
      {"audioAssets", json::array()}}},
    {"start_unreal_sync_server", {{"port", 38765, true}}},
    {"push_unreal_story_update", {{"story", nullptr}, {"audioAssets", nullptr, true}}},
};

// For each command, starts from an object holding only ignored keys and adds arguments one at a
// time. Every error must name the next key in table order, because each earlier key now holds a
// valid sample. A required key is reported missing. An optional key gets a wrong kind so that it
// is reported instead. The last required key is filled only after its final call, so no command
// ever runs.
TEST(CommandTable, ArgumentsAreReadInTableOrder) {
  // An object matches none of the argument kinds used for path or port.
  const json wrong_kind = json::object({{"not", "valid for any kind here"}});
  std::set<std::string> covered;
  for (const auto& [name, args] : kArguments) {
    covered.insert(name);
    // Extra keys, and keys named like the hidden arguments, are ignored.
    json given = {{"zzzExtra", 1}, {"app", "x"}, {"manager", "y"}};
    for (std::size_t i = 0; i < args.size(); ++i) {
      const Arg& arg = args[i];
      if (arg.optional) {
        // A wrong kind is refused for this key, so it is read here.
        given[arg.key] = (arg.key == "path" || arg.key == "port") ? json(wrong_kind) : json(5);
        // An empty object is refused with a missing-field error, as a case further down shows.
        if (arg.key == "semanticProof") given[arg.key] = json::object();
      }
      const Outcome outcome = call(name, given);
      ASSERT_TRUE(outcome.known) << name;
      // Every step must be refused; a success would mean the command ran.
      ASSERT_TRUE(outcome.reply && !outcome.reply->ok) << name << " " << arg.key;
      const std::string prefix = "invalid args `" + arg.key + "` for command `" + name + "`: ";
      EXPECT_EQ(outcome.reply->error.rfind(prefix, 0), 0u) << outcome.reply->error;
      if (!arg.optional) {
        EXPECT_EQ(outcome.reply->error,
                  prefix + "command " + name + " missing required key " + arg.key);
        // Filling this key with its sample moves the next call's error to the following key.
        given[arg.key] = arg.sample;
      }
    }
  }
  // Every command with page arguments is in the list above.
  for (const auto& name : kNames) {
    // These six take no page arguments at all. The earlier skip list also held three commands
    // whose only arguments are optional, and those are covered here.
    const bool no_page_args = name == "git_available" || name == "ensure_demo_project" ||
                              name == "mcp_default_codex_config_path" || name == "stop_unreal_sync_server" ||
                              name == "unreal_sync_status" || name == "git_trusted_repositories";
    // covered is a set, so the count is 0 or 1. This checks that the 51 commands with page
    // arguments each appear and the six without do not.
    EXPECT_EQ(covered.count(name), no_page_args ? 0u : 1u) << name;
  }
}

TEST(CommandTable, FirstMissingKeyInTableOrderIsNamed) {
  // With nothing given, the first key in reading order, root, is the one named.
  const Outcome outcome = call("rename_project_path", json::object());
  ASSERT_TRUE(outcome.reply);
  EXPECT_EQ(outcome.reply->error,
            "invalid args `root` for command `rename_project_path`: command rename_project_path missing "
            "required key root");
  // Arguments sent as an array instead of an object: as if every key were missing.
  const Outcome array_args = call("git_status", json::array({"/tmp"}));
  // A one-element array gives no projectPath, so it is reported exactly like an empty object.
  EXPECT_EQ(array_args.reply->error,
            "invalid args `projectPath` for command `git_status`: command git_status missing required key "
            "projectPath");
}

// No app or manager pointer is set. The command is still known and answered, and the hidden
// manager argument is reported in the same format as a page argument. serverId is valid, so the
// manager check is what fails.
TEST(CommandTable, MissingManagerIsRefused) {
  qm::app::Request request;
  request.name = "mcp_disconnect";
  request.body = json{{"serverId", "s"}};
  std::optional<qm::app::Reply> reply;
  request.responder = qm::app::Responder([&](qm::app::Reply r) { reply = std::move(r); });
  EXPECT_TRUE(qm::app::dispatch_command(std::move(request)));
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(reply->error.rfind("invalid args `manager` for command `mcp_disconnect`: ", 0), 0u);
}

// Record arguments are read field by field. Objects report their first missing field, and the
// record's name appears when the kind is wrong. Arrays are read by position and must match the
// field count: 4 against GitDraftSemanticProof's 5, and 8 against McpServerInvokeConfig's 7, are
// both refused. Variant names match case exactly, and port must be an integer from 0 to 65535.
TEST(CommandTable, RecordArgumentsOfRepositoryAndMcpCommands) {
  struct Case {
    std::string name;
    json args;
    std::string error;
  } cases[] = {
      {"git_set_author_identity",
       {{"projectPath", "p"}, {"identity", {{"name", "n"}, {"email", "e"}}}},
       "invalid args `identity` for command `git_set_author_identity`: missing field `configuredLocally`"},
      {"git_set_author_identity",
       {{"projectPath", "p"}, {"identity", {{"name", "n"}, {"email", "e"}, {"configuredLocally", "true"}}}},
       "invalid args `identity` for command `git_set_author_identity`: invalid type: string \"true\", "
       "expected a boolean"},
      {"git_set_author_identity",
       {{"projectPath", "p"}, {"identity", "me"}},
       "invalid args `identity` for command `git_set_author_identity`: invalid type: string \"me\", expected "
       "struct GitAuthorIdentity"},
      {"git_close_draft",
       {{"projectPath", "p"}, {"allowDiscard", false}, {"deleteRemote", false}, {"semanticProof", json::object()}},
       "invalid args `semanticProof` for command `git_close_draft`: missing field `baseCommit`"},
      {"git_close_draft",
       {{"projectPath", "p"},
        {"allowDiscard", false},
        {"deleteRemote", false},
        {"semanticProof", {"a", "b", "c", "d"}}},
       "invalid args `semanticProof` for command `git_close_draft`: invalid length 4, expected struct "
       "GitDraftSemanticProof with 5 elements"},
      {"git_apply_merge",
       {{"projectPath", "p"}, {"expectedMain", "m"}, {"expectedDraft", "d"}, {"files", json::array()},
        {"blobResolutions", json::array()}},
       "invalid args `deletedPaths` for command `git_apply_merge`: command git_apply_merge missing required key "
       "deletedPaths"},
      {"git_apply_merge",
       {{"projectPath", "p"}, {"expectedMain", "m"}, {"expectedDraft", "d"},
        {"files", {{{"relativePath", "a"}, {"contents", 1}}}}},
       "invalid args `files` for command `git_apply_merge`: invalid type: integer `1`, expected a string"},
      {"git_apply_merge",
       {{"projectPath", "p"}, {"expectedMain", "m"}, {"expectedDraft", "d"}, {"files", {{"a", "b", "c"}}}},
       "invalid args `files` for command `git_apply_merge`: invalid length 3, expected fewer elements in array"},
      {"git_apply_merge",
       {{"projectPath", "p"}, {"expectedMain", "m"}, {"expectedDraft", "d"}, {"files", json::array()},
        {"deletedPaths", json::array()}, {"blobResolutions", {{{"relativePath", "a"}, {"side", "Main"}}}}},
       "invalid args `blobResolutions` for command `git_apply_merge`: unknown variant `Main`, expected `main` or "
       "`draft`"},
      {"git_apply_merge",
       {{"projectPath", "p"}, {"expectedMain", "m"}, {"expectedDraft", "d"}, {"files", json::array()},
        {"deletedPaths", json::array()}, {"blobResolutions", {json::object()}}},
       "invalid args `blobResolutions` for command `git_apply_merge`: missing field `relativePath`"},
      {"write_project_files",
       {{"root", "r"}, {"files", {{{"relativePath", "a"}}}}},
       "invalid args `files` for command `write_project_files`: missing field `contents`"},
      {"write_project_files",
       {{"root", "r"}, {"files", {"a"}}},
       "invalid args `files` for command `write_project_files`: invalid type: string \"a\", expected struct "
       "ProjectFile with 2 elements"},
      {"mcp_list_tools",
       {{"config", json::object()}},
       "invalid args `config` for command `mcp_list_tools`: missing field `serverId`"},
      {"mcp_list_tools",
       {{"config", {{"serverId", "s"}, {"transport", "stdio"}, {"args", {1}}}}},
       "invalid args `config` for command `mcp_list_tools`: invalid type: integer `1`, expected a string"},
      {"mcp_list_tools",
       {{"config", {{"serverId", "s"}, {"transport", "http"}, {"url", nullptr}}}},
       "invalid args `config` for command `mcp_list_tools`: invalid type: null, expected a string"},
      {"mcp_list_tools",
       {{"config", {"s"}}},
       "invalid args `config` for command `mcp_list_tools`: invalid length 1, expected struct "
       "McpServerInvokeConfig with 7 elements"},
      {"mcp_list_tools",
       {{"config", {"s", "stdio", "", json::array(), json::object(), "", "", "extra"}}},
       "invalid args `config` for command `mcp_list_tools`: invalid length 8, expected fewer elements in array"},
      {"mcp_call_tool",
       {{"config", {{"serverId", "s"}, {"transport", "stdio"}}}, {"toolName", "t"}},
       "invalid args `arguments` for command `mcp_call_tool`: command mcp_call_tool missing required key "
       "arguments"},
      {"export_unreal_project",
       {{"projectPath", "p"}, {"outputDir", "o"}, {"projectName", "n"}, {"story", nullptr}},
       "invalid args `audioAssets` for command `export_unreal_project`: command export_unreal_project missing "
       "required key audioAssets"},
      {"export_unreal_project",
       {{"projectPath", "p"}, {"outputDir", "o"}, {"projectName", "n"}, {"story", nullptr},
        {"audioAssets", {{{"assetId", "a"}, {"sourcePath", "s"}}}}},
       "invalid args `audioAssets` for command `export_unreal_project`: missing field `mimeType`"},
      {"push_unreal_story_update",
       {{"story", nullptr}, {"audioAssets", {{{"assetId", "a"}, {"sourcePath", "s"}}}}},
       "invalid args `audioAssets` for command `push_unreal_story_update`: missing field `targetPath`"},
      {"sanitize_flow_graphs",
       {{"flows", {{"flow_1", 3}}}},
       "invalid args `flows` for command `sanitize_flow_graphs`: invalid type: integer `3`, expected struct "
       "FlowGraphRaw"},
      {"sanitize_flow_graphs",
       {{"flows", json::array()}},
       "invalid args `flows` for command `sanitize_flow_graphs`: invalid type: sequence, expected a map"},
      {"start_unreal_sync_server",
       {{"port", -1}},
       "invalid args `port` for command `start_unreal_sync_server`: invalid value: integer `-1`, expected u16"},
      {"start_unreal_sync_server",
       {{"port", 70000}},
       "invalid args `port` for command `start_unreal_sync_server`: invalid value: integer `70000`, expected "
       "u16"},
      {"start_unreal_sync_server",
       {{"port", 38765.5}},
       "invalid args `port` for command `start_unreal_sync_server`: invalid type: floating point `38765.5`, "
       "expected u16"},
  };
  // Each case must fail with exactly the listed text, not just its prefix.
  for (const auto& c : cases) {
    const Outcome outcome = call(c.name, c.args);
    ASSERT_TRUE(outcome.reply) << c.name;
    EXPECT_FALSE(outcome.reply->ok);
    EXPECT_EQ(outcome.reply->error, c.error);
  }
}

}  // namespace

namespace {

// run_handler turns a thrown std::exception into an "INTERNAL_ERROR: " reply carrying its message.
// When the handler has already replied, a later throw, even of a plain int, sends nothing more, so
// each request gets exactly one reply.
TEST(CommandTable, HandlerThatThrowsIsAnsweredNotFatal) {
  std::vector<qm::app::Reply> replies;
  auto make = [&replies] {
    qm::app::Request request;
    request.name = "git_status";
    request.responder = qm::app::Responder([&replies](qm::app::Reply r) { replies.push_back(std::move(r)); });
    return request;
  };
  // No reply was sent before the throw, so the caught error becomes the only reply.
  qm::app::run_handler(make(), [](qm::app::Call&) { throw std::runtime_error("boom"); });
  qm::app::run_handler(make(), [](qm::app::Call& call) {
    call.reply_null();
    throw 42;
  });
  // Two replies in total show the second throw added none after reply_null.
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_FALSE(replies[0].ok);
  EXPECT_EQ(replies[0].error, "INTERNAL_ERROR: boom");
  EXPECT_TRUE(replies[1].ok);  // already answered: answered once only
}

}  // namespace
