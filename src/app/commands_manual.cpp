// Handler of open_user_manual.
//
// How a body is written: read every argument in table order with QM_ARG (the
// first bad one answers the call with its error string and returns), call
// the command function, answer with its result:
//
//   void open_user_manual(Call& call) {
//     const AppHandle& app = call.app();
//     QM_ARG(path, call.optional<std::string>("path"));
//     call.answer(qm::docs_server::open_user_manual(app, *path));
//   }
//
// Until a body is written the handler answers "NOT_IMPLEMENTED: <name>".
#include <string>

#include "app/handlers.hpp"

namespace qm::app::handlers {

void open_user_manual(Call& call) {
  [[maybe_unused]] const AppHandle& app = call.app();
  QM_ARG(path, call.optional<std::string>("path"));
  call.not_implemented();
}

}  // namespace qm::app::handlers
