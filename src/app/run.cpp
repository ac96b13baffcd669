// Start-up: the whole life of the process.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/app_config.hpp"
#include "app/dispatch.hpp"
#include "app/embedded_files.hpp"
#include "app/setup.hpp"
#include "mcp/manager.hpp"
#include "shell/app_builder.hpp"

namespace qm::app {

namespace {

// 8 × 1024 × 1024 = 8,388,608 bytes for the context thread's stack.
constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

struct ContextOutcome {
  // Filled by the thread: context on success, panic with the reason otherwise; read only after
  // pthread_join.
  std::optional<AppContext> context;
  std::string panic;
};

// The body of the start-up thread: the application context from the
// embedded files. QUILLMARK_FAIL_CONTEXT_CREATION (a test hook) makes it fail.
AppContext context_creation_thread() {
  if (const char* fail = std::getenv("QUILLMARK_FAIL_CONTEXT_CREATION"); fail && *fail) {
    throw std::runtime_error("forced by QUILLMARK_FAIL_CONTEXT_CREATION");
  }
  return create_app_context(embedded_asset_table());
}

void* context_thread_main(void* data) {
  auto* outcome = static_cast<ContextOutcome*>(data);
  // Every exception is caught here and kept as text, so none leaves the thread function.
  try {
    outcome->context = context_creation_thread();
  } catch (const std::exception& e) {
    outcome->panic = e.what();
  } catch (...) {
    outcome->panic = "unknown failure";
  }
  return nullptr;
}

// Builds the context on its own thread with an 8 MiB stack and waits for it.
AppContext build_context() {
  ContextOutcome outcome;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_t thread;
  // Either failure, setting the stack size or creating the thread, aborts the process.
  if (pthread_attr_setstacksize(&attr, kContextStackSize) != 0 ||
      pthread_create(&thread, &attr, context_thread_main, &outcome) != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  pthread_attr_destroy(&attr);
  pthread_setname_np(thread, "app-context");
  // The outcome is read only after the join, which also makes the thread's writes visible here.
  pthread_join(thread, nullptr);
  if (!outcome.context) {
    std::fprintf(stderr, "the generated application context panicked during creation: %s\n",
                 outcome.panic.c_str());
    // _Exit skips exit handlers and static destructors, so standard error is flushed by hand
    // first.
    std::fflush(stderr);
    std::_Exit(101);
  }
  return std::move(*outcome.context);
}

}  // namespace

int run(int argc, char** argv) {
  shell::AppBuilder builder;
  builder.manage(std::make_shared<mcp::McpManager>());
  builder.plugin(shell::make_desktop_fs_plugin())
      .plugin(shell::make_dialog_plugin())
      .plugin(shell::make_opener_plugin());
  builder.invoke_handler([](Request request) { return dispatch_command(std::move(request)); });
  builder.setup([](shell::App& app) { return setup_app(app.handle()); });
  AppContext context = build_context();
  return builder.run(std::move(context), shell::parse_options(argc, argv));
}

}  // namespace qm::app
