#pragma once
#include "app/app_config.hpp"

namespace qm::app {

// The application context (configuration and embedded front-end files),
// built on a start-up thread with an 8 MiB stack while the caller waits. A
// failure there ends the process with status 101 and the reason on
// standard error. QUILLMARK_FAIL_CONTEXT_CREATION (a test hook) makes it fail.
AppContext build_app_context();

}  // namespace qm::app
