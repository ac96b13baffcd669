/*
 * Installs the process logger from fixed settings; a failed install becomes a failure whose text
 * starts with "plugin log failed to initialize: ".
 */
#include "app/setup.hpp"

#include "core/log.hpp"

namespace qm::app {

std::filesystem::path log_file_path(const AppHandle& app) { return app.log_dir / kLogFileName; }

Status setup_app(const AppHandle& app) {
  log::Settings settings;
  settings.level = log::Level::Info;
  settings.to_stdout = true;
  settings.file = log_file_path(app);
  settings.max_file_bytes = log::kDefaultMaxFileBytes;
  if (auto st = log::install(settings); !st) return fail("plugin log failed to initialize: " + st.error());
  return ok();
}

}  // namespace qm::app
