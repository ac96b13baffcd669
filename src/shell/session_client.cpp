// The desktop session's end: a client of the session manager on the session
// bus (org.gnome.SessionManager, which other desktops' managers speak too).
// At logout the manager asks each client whether it may end (answered yes:
// unsaved edits are saved, not lost) and then tells it to end; the page then
// saves as at a termination signal, and the answer goes back once the window
// is gone. Without a session manager nothing happens here.
#include <cstdlib>

#include "core/log.hpp"
#include "shell/shell_internal.hpp"

namespace qm::shell {

namespace {

constexpr std::string_view kLogTarget = "app_lib::shell";
constexpr const char* kManagerName = "org.gnome.SessionManager";
constexpr const char* kManagerPath = "/org/gnome/SessionManager";
constexpr const char* kClientInterface = "org.gnome.SessionManager.ClientPrivate";
constexpr int kCallTimeoutMs = 5000;

struct SessionClient {
  GDBusConnection* bus = nullptr;
  std::string path;              // the client object the manager made for us
  bool end_answer_owed = false;  // EndSession arrived; answered when the window is gone
  std::function<void()> on_end;
};

SessionClient& client() {
  static SessionClient instance;
  return instance;
}

void answer(bool may_end) {
  SessionClient& c = client();
  if (!c.bus || c.path.empty()) return;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(c.bus, kManagerName, c.path.c_str(), kClientInterface,
                                                "EndSessionResponse", g_variant_new("(bs)", may_end, ""), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (reply) g_variant_unref(reply);
  if (error) {
    log::warn(kLogTarget, "answering the session manager failed: {}", error->message);
    g_error_free(error);
  }
}

void on_client_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member, GVariant*,
                      gpointer) {
  SessionClient& c = client();
  std::string_view name = member ? member : "";
  if (name == "QueryEndSession") {
    answer(true);
  } else if (name == "EndSession") {
    c.end_answer_owed = true;
    if (c.on_end) c.on_end();
  } else if (name == "Stop") {
    if (c.on_end) c.on_end();
  }
}

void on_registered(GObject* source, GAsyncResult* result, gpointer) {
  SessionClient& c = client();
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    log::debug(kLogTarget, "no session manager to register with: {}", error ? error->message : "no answer");
    if (error) g_error_free(error);
    return;
  }
  const gchar* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  c.path = path ? path : "";
  g_variant_unref(reply);
  if (c.path.empty()) return;
  // Only the manager's own signals, on our client object.
  g_dbus_connection_signal_subscribe(c.bus, kManagerName, kClientInterface, nullptr, c.path.c_str(), nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_client_signal, nullptr, nullptr);
}

}  // namespace

void register_session_client(std::function<void()> on_end) {
  SessionClient& c = client();
  c.on_end = std::move(on_end);
  GError* error = nullptr;
  c.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!c.bus) {
    log::debug(kLogTarget, "no session bus: {}", error ? error->message : "unknown");
    if (error) g_error_free(error);
    return;
  }
  const char* startup_id = g_getenv("DESKTOP_AUTOSTART_ID");
  g_dbus_connection_call(c.bus, kManagerName, kManagerPath, kManagerName, "RegisterClient",
                         g_variant_new("(ss)", "quillmark", startup_id ? startup_id : ""), G_VARIANT_TYPE("(o)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, on_registered, nullptr);
  // The id is for this process only; a program it starts must not reuse it.
  g_unsetenv("DESKTOP_AUTOSTART_ID");
}

void session_client_window_gone() {
  SessionClient& c = client();
  if (!c.end_answer_owed) return;
  c.end_answer_owed = false;
  answer(true);
}

}  // namespace qm::shell
