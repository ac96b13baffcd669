// The application context of start-up, built on a thread of its own.
#include "app/startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/embedded_files.hpp"

namespace qm::app {

namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

struct ContextOutcome {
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
  try {
    outcome->context = context_creation_thread();
  } catch (const std::exception& e) {
    outcome->panic = e.what();
  } catch (...) {
    outcome->panic = "unknown failure";
  }
  return nullptr;
}

}  // namespace

AppContext build_app_context() {
  ContextOutcome outcome;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_t thread;
  if (pthread_attr_setstacksize(&attr, kContextStackSize) != 0 ||
      pthread_create(&thread, &attr, context_thread_main, &outcome) != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  pthread_attr_destroy(&attr);
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  if (!outcome.context) {
    std::fprintf(stderr, "the generated application context panicked during creation: %s\n",
                 outcome.panic.c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }
  return std::move(*outcome.context);
}

}  // namespace qm::app
