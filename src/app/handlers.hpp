/*
 * Declares one handler function per command through an X-macro. QM_COMMANDS applies whatever macro
 * it is given to each name in turn, so every expansion sees the same names in the same order. Here
 * it is used only to declare each function as taking a Call by reference; Call itself comes from
 * args.hpp. Handler bodies read their arguments from the Call and answer through it, by reply,
 * reply_null, fail_with or answer, as the trust commands show.
 */
#pragma once
// One handler per command, named after the command. The table is in
// commands.cpp; the bodies are in the commands_*.cpp file of the subsystem
// that owns the command.
#include "app/args.hpp"

namespace qm::app::handlers {

// Each entry is X(name), with name a bare identifier that becomes the handler's function name in
// qm::app::handlers. A name must therefore be a valid C++ identifier and must appear only once, or
// the declarations would collide when another expansion defines things per name. Adding a command
// means adding one line here and defining a matching void name(Call&) in this namespace. Every
// line except the last ends with a backslash continuation; the last must not, or the macro would
// absorb the next line of the file.
#define QM_COMMANDS(X)                                                                     \
  X(open_user_manual)                                                                      \
  X(git_available)                                                                         \
  X(write_project_files)                                                                   \
  X(write_project_text_file)                                                               \
  X(write_project_asset_file)                                                              \
  X(create_project_folder)                                                                 \
  X(remove_project_path)                                                                   \
  X(rename_project_path)                                                                   \
  X(write_selected_text_file)                                                              \
  X(write_selected_binary_file)                                                            \
  X(create_project_directory)                                                              \
  X(remove_project_directory)                                                              \
  X(list_foreign_project_entries)                                                          \
  X(ensure_demo_project)                                                                   \
  X(sanitize_flow_graphs)                                                                  \
  X(git_status)                                                                            \
  X(git_get_author_identity)                                                               \
  X(git_set_author_identity)                                                               \
  X(git_head_project_snapshot)                                                             \
  X(git_init)                                                                              \
  X(git_commit_project)                                                                    \
  X(git_create_draft)                                                                      \
  X(git_save_draft)                                                                        \
  X(git_fetch)                                                                             \
  X(git_publish)                                                                           \
  X(git_push)                                                                              \
  X(git_pull)                                                                              \
  X(git_clone)                                                                             \
  X(git_connect_remote)                                                                    \
  X(git_disconnect_remote)                                                                 \
  X(git_prepare_merge)                                                                     \
  X(git_apply_merge)                                                                       \
  X(git_abort_merge)                                                                       \
  X(git_check_draft_close)                                                                 \
  X(git_close_draft)                                                                       \
  X(git_repository_trust_status)                                                           \
  X(git_trust_repository)                                                                  \
  X(git_trusted_repositories)                                                              \
  X(git_withdraw_repository_trust)                                                         \
  X(get_api_secret)                                                                        \
  X(set_api_secret)                                                                        \
  X(delete_api_secret)                                                                     \
  X(mcp_list_tools)                                                                        \
  X(mcp_test_connection)                                                                   \
  X(mcp_call_tool)                                                                         \
  X(mcp_disconnect)                                                                        \
  X(mcp_server_status)                                                                     \
  X(mcp_oauth_start)                                                                       \
  X(mcp_oauth_finish)                                                                      \
  X(mcp_register_external_editors)                                                         \
  X(mcp_import_codex_config)                                                               \
  X(mcp_default_codex_config_path)                                                         \
  X(export_unreal_project)                                                                 \
  X(start_unreal_sync_server)                                                              \
  X(stop_unreal_sync_server)                                                               \
  X(unreal_sync_status)                                                                    \
  X(push_unreal_story_update)

// Turns each name into a declaration: for example, X(git_init) becomes void git_init(Call& call);.
// The helper is undefined straight after use so it does not leak to includers, while QM_COMMANDS
// stays defined for other expansions.
#define QM_DECLARE_HANDLER(name) void name(Call& call);
QM_COMMANDS(QM_DECLARE_HANDLER)
#undef QM_DECLARE_HANDLER

}  // namespace qm::app::handlers
