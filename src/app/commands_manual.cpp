// Handler of open_user_manual: the application's resource folder comes from
// the shell's handle, the page's path from the arguments.
#include <string>

#include "app/handlers.hpp"
#include "docs_server/docs_server.hpp"

namespace qm::app::handlers {

void open_user_manual(Call& call) {
  const AppHandle& app = call.app();
  QM_ARG(path, call.optional<std::string>("path"));
  call.answer(qm::docs_server::open_user_manual(app.resource_dir, *path));
}

}  // namespace qm::app::handlers
