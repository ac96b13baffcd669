#pragma once
// The desktop shell as the start-up code sees it: a builder that collects the
// shared state, the plug-ins, the command handler and the setup step, then
// builds the window from the application context and runs the event loop.
// No GTK type appears here; everything that touches the display lives in the
// shell's .cpp files.
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

#include "app/app_config.hpp"
#include "app/dispatch.hpp"
#include "app/plugins/plugin.hpp"
#include "core/result.hpp"

namespace qm::shell {

struct Options {
  bool automation = false;  // --automation: WebDriver may drive the window
};

// Parses the program's own flags (unknown ones are left for GTK).
Options parse_options(int argc, char** argv);

class App;

class AppBuilder {
 public:
  using CommandHandler = std::function<bool(app::Request)>;
  using SetupStep = std::function<Status(App&)>;

  // One object per type; a second one of the same type stops the process
  // with "state for type '{}' is already being managed".
  template <class T>
  AppBuilder& manage(std::shared_ptr<T> state) {
    auto [it, inserted] = state_.emplace(std::type_index(typeid(T)), std::move(state));
    if (!inserted) already_managed(typeid(T).name());
    return *this;
  }
  template <class T>
  T* state() const {
    auto it = state_.find(std::type_index(typeid(T)));
    return it == state_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  AppBuilder& plugin(std::shared_ptr<app::plugins::Plugin> plugin) {
    router_.add(std::move(plugin));
    return *this;
  }
  AppBuilder& invoke_handler(CommandHandler handler) {
    handler_ = std::move(handler);
    return *this;
  }
  AppBuilder& setup(SetupStep step) {
    setup_ = std::move(step);
    return *this;
  }

  const app::plugins::Router& router() const { return router_; }
  // Hands a program command to the installed handler.
  bool dispatch(app::Request request) const { return handler_(std::move(request)); }

  // Builds the window from the context and runs the event loop; returns the
  // process's exit code once the window has closed.
  int run(app::AppContext context, Options options);

 private:
  [[noreturn]] static void already_managed(const char* type);

  std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
  app::plugins::Router router_;
  CommandHandler handler_ = [](app::Request) { return false; };
  SetupStep setup_ = [](App&) -> Status { return ok(); };
};

// The running application, as the setup step sees it.
class App {
 public:
  virtual ~App() = default;
  virtual const app::AppHandle& handle() const = 0;
  // Adds a plug-in to the running application.
  virtual Status register_plugin(std::shared_ptr<app::plugins::Plugin> plugin) = 0;
};

// The shell's plug-ins that the start-up adds by name.
std::shared_ptr<app::plugins::Plugin> make_dialog_plugin();
std::shared_ptr<app::plugins::Plugin> make_opener_plugin();
// The fs plug-in with the desktop's real folder names in its scope.
std::shared_ptr<app::plugins::Plugin> make_desktop_fs_plugin();

}  // namespace qm::shell
