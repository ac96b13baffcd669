// The window: built from the configuration, guarded (navigation stays in
// the app's origin, no second window, the close request goes to the page),
// drivable by WebDriver in automation mode; and the event loop.
#include <glib-unix.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/command_lanes.hpp"
#include "core/command_thread.hpp"
#include "git_repository/git_runner.hpp"
#include "core/log.hpp"
#include "core/random_hex.hpp"
#include "mcp/manager.hpp"
#include "shell/app_builder.hpp"
#include "shell/media_server.hpp"
#include "shell/shell_internal.hpp"

namespace qm::shell {

namespace {

namespace stdfs = std::filesystem;
constexpr std::string_view kLogTarget = "app_lib::shell";

struct Shell {
  AppBuilder* builder = nullptr;
  app::AppContext context;
  app::AppHandle handle;
  CommandThread commands;
  // Commands that wait on a server, off the command thread.
  app::CommandLanes lanes;
  PageBridge bridge;
  WebKitWebContext* web_context = nullptr;
};

Shell* g_shell = nullptr;

// ---------------------------------------------------------------- guards

// "blob:quillmark://localhost/<id>": a blob URL minted by the app's own page.
bool is_page_blob_uri(std::string_view uri) {
  constexpr std::string_view kBlob = "blob:";
  if (!uri.starts_with(kBlob)) return false;
  const std::string origin = std::string(kAppOrigin) + "/";
  const std::string_view rest = uri.substr(kBlob.size());
  return rest.starts_with(origin) && rest.size() > origin.size();
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  std::string u = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Frames the page makes itself (srcdoc, a named blank frame, or a blob the
  // page made: only the app's own origin can mint blob URLs under it).
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (u == "about:srcdoc" || (u == "about:blank" && webkit_navigation_action_get_frame_name(action) != nullptr) ||
       is_page_blob_uri(u))) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Everything else stays out of the window; a link the user followed to an
  // external web address opens in the system browser.
  bool user = webkit_navigation_action_is_user_gesture(action) ||
              webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (user && (u.starts_with("http://") || u.starts_with("https://"))) {
    if (auto st = open_external(u); !st) log::warn(kLogTarget, "opening {} failed: {}", u, st.error());
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  std::string u = uri ? uri : "";
  if (u.starts_with("http://") || u.starts_with("https://")) {
    if (auto st = open_external(u); !st) log::warn(kLogTarget, "opening {} failed: {}", u, st.error());
  }
  return nullptr;  // no second window
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  Window& w = main_window();
  if (event == WEBKIT_LOAD_COMMITTED) {
    w.page_loaded = false;
    w.listeners.clear();  // a new page has no listeners yet
    w.web_process_alive = true;
  } else if (event == WEBKIT_LOAD_FINISHED) {
    w.page_loaded = true;
  }
}

// ---------------------------------------------------------------- session end

// How long the page may take to save once the session ends before the
// window goes without it.
constexpr guint kSessionSaveGraceMs = 20000;

gboolean on_session_save_overdue(gpointer) {
  Window& w = main_window();
  log::warn(kLogTarget, "the page did not finish saving within {} ms of the session's end", kSessionSaveGraceMs);
  if (w.window && !w.destroyed) gtk_widget_destroy(w.window);
  return G_SOURCE_REMOVE;
}

// Logout or a termination signal: the page saves unsaved edits as a close
// request with autosave would, then destroys the window; a page that does
// not listen (nothing open, still loading, gone) has nothing to save.
void end_session() {
  Window& w = main_window();
  if (w.session_ending) return;
  w.session_ending = true;
  if (!w.window || w.destroyed) {
    gtk_main_quit();
    return;
  }
  auto it = w.listeners.find(kSessionEndingEvent);
  bool page_listens = it != w.listeners.end() && !it->second.empty();
  if (page_listens && w.page_loaded && w.web_process_alive) {
    log::info(kLogTarget, "the session is ending: saving before the window closes");
    emit_to_page(kSessionEndingEvent, nullptr);
    g_timeout_add(kSessionSaveGraceMs, on_session_save_overdue, nullptr);
    return;
  }
  gtk_widget_destroy(w.window);
}

gboolean on_termination_signal(gpointer) {
  end_session();
  return G_SOURCE_CONTINUE;
}

void watch_session_end() {
  g_unix_signal_add(SIGTERM, on_termination_signal, nullptr);
  g_unix_signal_add(SIGHUP, on_termination_signal, nullptr);
  register_session_client(end_session);
}

// ---------------------------------------------------------------- web process end

// The page's process ended (a crash, the memory limit): the window would keep
// its last frame and answer nothing. The page is loaded again in a new
// process and learns why from `take_restart_reason`; the project is as its
// last save left it.
void restart_page(WebKitWebView* view, WebKitWebProcessTerminationReason reason) {
  Window& w = main_window();
  if (w.destroyed) return;
  if (w.session_ending) {
    // Nothing is left to save into: the session's end goes on.
    gtk_widget_destroy(w.window);
    return;
  }
  w.restart_reason = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory" : "crashed";
  log::warn(kLogTarget, "the page's web process ended ({}); loading the page again", w.restart_reason);
  webkit_web_view_reload(view);
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  Window& w = main_window();
  w.web_process_alive = false;
  w.listeners.clear();
  restart_page(view, reason);
}

// The close button, the window manager, or an automation close request.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer) {
  Window& w = main_window();
  auto it = w.listeners.find(kCloseRequestedEvent);
  bool page_listens = it != w.listeners.end() && !it->second.empty();
  if (page_listens && w.page_loaded && w.web_process_alive) {
    emit_to_page(kCloseRequestedEvent, nullptr);
    return TRUE;  // the page decides, and destroys the window itself
  }
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer) {
  main_window().destroyed = true;
  session_client_window_gone();
  gtk_main_quit();
}

// ---------------------------------------------------------------- automation

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer) {
  return main_window().view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Quillmark");
  webkit_application_info_set_version(info, 0, 8, 1);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), nullptr);
}

gboolean on_automation_close_signal(gpointer) {
  Window& w = main_window();
  if (w.window && !w.destroyed) gtk_window_close(GTK_WINDOW(w.window));
  return G_SOURCE_CONTINUE;
}

class RunningApp final : public App {
 public:
  const app::AppHandle& handle() const override { return g_shell->handle; }
  Status register_plugin(std::shared_ptr<app::plugins::Plugin> plugin) override {
    // The builder's router is shared with the bridge; adding on the main
    // thread before any command arrives is safe.
    const_cast<app::plugins::Router&>(g_shell->builder->router()).add(std::move(plugin));
    return ok();
  }
};

/** The web process's memory limit and how often it is checked against it. */
constexpr guint kWebProcessMemoryLimitMb = 2048;
constexpr double kMemoryPollSeconds = 5;

void build_window(Shell& shell, bool automation) {
  const app::WindowConfig& cfg = shell.context.window;
  stdfs::path data = shell.handle.data_dir;
  std::string web_data = (data / "webview").string();
  std::string web_cache = (data / "webview-cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", web_data.c_str(), "base-cache-directory", web_cache.c_str(), nullptr);
  // The page's script engine collects its garbage by its own measure, which
  // on a machine with plenty of memory lets a long edit session on a large
  // flow swing past a gigabyte. Below the web process's limit it is asked to
  // let go of memory: gently above a third of it, at once above half. It is
  // never killed for its size (that would lose unsaved edits).
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessMemoryLimitMb);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.33);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.5);
  webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
  webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryPollSeconds);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                  "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(manager);
  shell.web_context = context;
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  register_uri_schemes(context, shell.context.assets);
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  install_page_bridge(content, &shell.bridge);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "javascript-can-open-windows-automatically", FALSE, "enable-developer-extras",
      g_getenv("QUILLMARK_DEVTOOLS") != nullptr, "enable-write-console-messages-to-stdout",
      g_getenv("QUILLMARK_CONSOLE") != nullptr, "javascript-can-access-clipboard", TRUE, nullptr);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, "settings", settings,
                                            "is-controlled-by-automation", automation, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), cfg.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), cfg.width, cfg.height);
  GdkGeometry hints{};
  hints.min_width = cfg.min_width;
  hints.min_height = cfg.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window), cfg.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), cfg.decorations);
  gtk_window_set_position(GTK_WINDOW(window), cfg.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_wmclass(GTK_WINDOW(window), "quillmark", "Quillmark");
  if (GdkPixbuf* icon = shell.context.assets ? embedded_window_icon(*shell.context.assets) : nullptr) {
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);

  Window& w = main_window();
  w.window = window;
  w.view = view;
  w.automation = automation;
  if (automation) {
    // Xvfb runs no window manager, and WebDriver's own close skips the
    // close request: SIGUSR2 asks the window to close as a window manager would.
    // (Not SIGUSR1: the script engine suspends threads with it for garbage
    // collection, and taking it over would hang the collector.)
    g_unix_signal_add(SIGUSR2, on_automation_close_signal, nullptr);
  }
  watch_session_end();

  std::string url = std::string(kAppOrigin) + "/" + cfg.url;
  webkit_web_view_load_uri(view, url.c_str());
  gtk_widget_show_all(window);
}

}  // namespace

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") options.automation = true;
  }
  return options;
}

void AppBuilder::already_managed(const char* type) {
  std::fprintf(stderr, "state for type '%s' is already being managed\n", type);
  std::abort();
}

std::shared_ptr<app::plugins::Plugin> make_desktop_fs_plugin() {
  return app::plugins::make_fs_plugin(desktop_folders().scope());
}

int AppBuilder::run(app::AppContext context, Options options) {
  mark_main_thread();
  // GTK takes its own flags; ours stay in argv and are ignored by it.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "quillmark: cannot open the display\n");
    return 1;
  }
  static Shell shell;
  g_shell = &shell;
  shell.builder = this;
  shell.context = std::move(context);
  shell.handle = app::AppHandle::from_environment();
  router_.add(make_event_plugin());
  router_.add(make_window_plugin());
  router_.add(app::plugins::make_path_plugin(desktop_folders()));
  router_.add(app::plugins::make_app_info_plugin(
      static_cast<int>(webkit_get_major_version() * 10000 + webkit_get_minor_version() * 100 +
                       webkit_get_micro_version())));
  router_.add(app::plugins::make_resources_plugin());

  shell.bridge.key = random_hex(24);
  shell.bridge.media_prefix = start_media_server(desktop_folders().scope());
  shell.bridge.app = &shell.handle;
  shell.bridge.manager = state<mcp::McpManager>();
  shell.bridge.routes.router = &router_;
  shell.bridge.routes.dispatch = [this](app::Request request) { return dispatch(std::move(request)); };
  shell.bridge.routes.post = [](std::function<void()> job) { g_shell->commands.post(std::move(job)); };
  shell.bridge.routes.post_lane = [](const std::string& lane, std::function<void()> job) {
    g_shell->lanes.post(lane, std::move(job));
  };

  shell.commands.start();
  build_window(shell, options.automation);

  RunningApp running;
  if (auto st = setup_(running); !st) {
    std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", st.error().c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }

  gtk_main();

  // The window is gone. A command still running (a clone, a push) is not
  // waited for: the process ends now, as it would have with the command
  // holding the window. Its git processes end with it: each runs in its own
  // process group, which would otherwise outlive us.
  git_repository::end_git_network_runs();
  std::fflush(stdout);
  std::fflush(stderr);
  const bool lanes_idle = shell.lanes.stop();
  if (!shell.commands.stop() || !lanes_idle) std::_Exit(0);
  return 0;
}

}  // namespace qm::shell
