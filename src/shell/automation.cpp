// What automation mode does in place of the desktop: answers for dialogs
// from a queue file, a record of what would have been shown or opened; and
// the system opener, which it replaces.
#include <fstream>
#include <mutex>
#include <vector>

#include "core/log.hpp"
#include "shell/shell_internal.hpp"

namespace qm::shell {

namespace {

constexpr std::string_view kLogTarget = "app_lib::shell";

std::mutex g_automation_mutex;

}  // namespace

std::optional<std::string> next_automation_answer() {
  const char* file = g_getenv("QUILLMARK_AUTOMATION_DIALOGS");
  if (file == nullptr || *file == '\0') return std::nullopt;
  std::lock_guard lock(g_automation_mutex);
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  in.close();
  if (lines.empty()) return std::nullopt;
  std::string first = lines.front();
  std::ofstream out(file, std::ios::trunc);
  for (std::size_t i = 1; i < lines.size(); ++i) out << lines[i] << '\n';
  return first;
}

void automation_record(const std::string& kind, const std::string& text) {
  log::info(kLogTarget, "automation: {}: {}", kind, text);
  const char* file = g_getenv("QUILLMARK_AUTOMATION_RECORD");
  if (file == nullptr || *file == '\0') return;
  std::lock_guard lock(g_automation_mutex);
  std::ofstream(file, std::ios::app) << kind << '\t' << text << '\n';
}

Status open_external(const std::string& url) {
  Window& w = main_window();
  if (w.automation) {
    automation_record("open_url", url);
    return ok();
  }
  GError* error = nullptr;
  if (!gtk_show_uri_on_window(w.window && !w.destroyed ? GTK_WINDOW(w.window) : nullptr, url.c_str(),
                              GDK_CURRENT_TIME, &error)) {
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return fail("Failed to open " + url + ": " + message);
  }
  return ok();
}

}  // namespace qm::shell
