// The program's composition: the desktop shell, the one piece of shared
// state, the plug-ins the page uses, the command dispatcher and the setup
// step, then the event loop for the life of the process.
#include <memory>

#include "app/dispatch.hpp"
#include "app/setup.hpp"
#include "app/startup.hpp"
#include "mcp/manager.hpp"
#include "shell/app_builder.hpp"

namespace qm {

int run(int argc, char** argv) {
  shell::AppBuilder builder;
  builder.manage(std::make_shared<mcp::McpManager>());
  builder.plugin(shell::make_desktop_fs_plugin())
      .plugin(shell::make_dialog_plugin())
      .plugin(shell::make_opener_plugin());
  builder.invoke_handler([](app::Request request) { return app::dispatch_command(std::move(request)); });
  builder.setup([](shell::App& app) { return app::setup_app(app.handle()); });
  app::AppContext context = app::build_app_context();
  return builder.run(std::move(context), shell::parse_options(argc, argv));
}

}  // namespace qm
