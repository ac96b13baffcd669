// Native dialogs and the system opener for the page; in automation mode both
// are replaced by a test-provided answer queue and a record of what would
// have been shown or opened.
#include <sstream>

#include "app/args.hpp"
#include "app/open_path.hpp"
#include "core/log.hpp"
#include "shell/app_builder.hpp"
#include "shell/shell_internal.hpp"

namespace qm::shell {

namespace {

// Reads the dialog options: either the argument object itself or its
// `options` member. Wrong types are refused with the argument frame.
struct DialogOptions {
  // Passed to the native dialog as its title, and left unset when empty.
  std::string title;
  bool directory = false;
  bool multiple = false;
  // Starts true, so the chooser lets the user make new folders unless the page sends false.
  bool create_directories = true;
  // Used by apply_default_path; also recorded as the offered name in automation mode.
  std::optional<std::string> default_path;
  // Pairs of a filter name and its extensions, each later turned into one GtkFileFilter.
  std::vector<std::pair<std::string, std::vector<std::string>>> filters;
};

// A missing or null key keeps the default, and a value of the wrong type fails with a frame naming
// that key and the command.
Result<DialogOptions> read_options(const json& args, std::string_view command) {
  const json* o = &args;
  if (args.is_object() && args.contains("options") && args["options"].is_object()) o = &args["options"];
  DialogOptions out;
  // Anything that is not an object, such as null or an array, gives all defaults without an error.
  if (!o->is_object()) return out;
  auto bad = [&](std::string_view key, std::string_view expected) {
    return fail(app::Call::frame(key, command, app::invalid_type((*o)[std::string(key)], expected)));
  };
  auto text = [&](const char* key, auto assign) -> Status {
    auto it = o->find(key);
    if (it == o->end() || it->is_null()) return ok();
    if (!it->is_string()) return bad(key, "a string");
    assign(it->get<std::string>());
    return ok();
  };
  auto flag = [&](const char* key, bool& target) -> Status {
    auto it = o->find(key);
    if (it == o->end() || it->is_null()) return ok();
    if (!it->is_boolean()) return bad(key, "a boolean");
    target = it->get<bool>();
    return ok();
  };
  bool recursive = false;
  // The braced list runs all six reads from left to right before the loop, so every valid value is
  // stored and the first failure in that order is the one reported.
  for (auto st : {text("title", [&](std::string v) { out.title = std::move(v); }),
                  text("defaultPath", [&](std::string v) { out.default_path = std::move(v); }),
                  flag("directory", out.directory), flag("multiple", out.multiple),
                  flag("recursive", recursive), flag("canCreateDirectories", out.create_directories)}) {
    if (!st) return fail(st.error());
  }
  // Each filter must be an object with a string "name" and an array "extensions" of strings;
  // otherwise the whole call fails.
  if (auto it = o->find("filters"); it != o->end() && !it->is_null()) {
    if (!it->is_array()) return bad("filters", "a sequence");
    for (const json& f : *it) {
      if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
          !f["extensions"].is_array()) {
        return fail(app::Call::frame("filters", command, "expected filters of {name, extensions}"));
      }
      std::vector<std::string> exts;
      for (const json& e : f["extensions"]) {
        if (!e.is_string()) return fail(app::Call::frame("filters", command, "expected text extensions"));
        exts.push_back(e.get<std::string>());
      }
      out.filters.emplace_back(f["name"].get<std::string>(), std::move(exts));
    }
  }
  return out;
}

// Each extension becomes a glob that matches either letter case, and "*" matches every file.
void add_filters(GtkFileChooser* chooser, const DialogOptions& options) {
  for (const auto& [name, exts] : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.c_str());
    for (const std::string& ext : exts) {
      if (ext == "*") {
        gtk_file_filter_add_pattern(filter, "*");
        continue;
      }
      // Case-insensitive: *.[jJ][sS][oO][nN]
      std::string pattern = "*.";
      for (char c : ext) {
        if (g_ascii_isalpha(c)) {
          pattern += '[';
          pattern += g_ascii_tolower(c);
          pattern += g_ascii_toupper(c);
          pattern += ']';
        } else {
          pattern += c;
        }
      }
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// An existing folder opens the chooser there; an absolute path that is not a folder opens its
// parent and, when saving, offers its last part as the name; a relative path only sets the offered
// name, and only when saving.
void apply_default_path(GtkFileChooser* chooser, const DialogOptions& options, bool save) {
  if (!options.default_path || options.default_path->empty()) return;
  const std::string& p = *options.default_path;
  if (g_file_test(p.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, p.c_str());
  } else if (g_path_is_absolute(p.c_str())) {
    gchar* dir = g_path_get_dirname(p.c_str());
    gchar* base = g_path_get_basename(p.c_str());
    gtk_file_chooser_set_current_folder(chooser, dir);
    if (save) gtk_file_chooser_set_current_name(chooser, base);
    g_free(dir);
    g_free(base);
  } else if (save) {
    gtk_file_chooser_set_current_name(chooser, p.c_str());
  }
}

// Turns one queued answer line into the reply: a missing line, an empty line or "cancel" act as a
// cancelled dialog (null). With several picks the line is split on tabs and empty parts are
// dropped, so "a\tb\t" gives ["a", "b"].
json automation_paths(const std::optional<std::string>& line, bool multiple) {
  if (!line || line->empty() || *line == "cancel") return nullptr;
  if (!multiple) return *line;
  json paths = json::array();
  std::stringstream ss(*line);
  std::string part;
  while (std::getline(ss, part, '\t')) {
    if (!part.empty()) paths.push_back(part);
  }
  return paths;
}

// Allocated in handle and owned by the response callback, which deletes it; the request sits in a
// shared_ptr so the reply can come after handle has returned.
struct PendingDialog {
  std::shared_ptr<app::Request> request;
  std::string command;
  bool multiple = false;
};

void on_file_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Taking ownership here frees the pending state once, whatever the response is.
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  app::Call call(*pending->request, pending->command);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (response != GTK_RESPONSE_ACCEPT) {
    call.reply_null();  // cancelled
  } else if (pending->multiple) {
    json paths = json::array();
    // Each name in the list is freed after it is copied into the JSON, then the list itself.
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* it = files; it; it = it->next) {
      paths.push_back(static_cast<char*>(it->data));
      g_free(it->data);
    }
    g_slist_free(files);
    call.reply(paths);
  } else {
    gchar* file = gtk_file_chooser_get_filename(chooser);
    // A null filename gives a null reply, the same as a cancel.
    call.reply(file ? json(file) : json(nullptr));
    g_free(file);
  }
  // Drops the reference that gtk_file_chooser_native_new returned, so each dialog is released
  // after its only response.
  g_object_unref(dialog);
}

class DialogPlugin final : public app::plugins::Plugin {
 public:
  std::string_view name() const override { return "dialog"; }

  // Returns false for commands other than open, save and message, so the router can offer them
  // elsewhere; true means this plug-in answered or will answer later.
  bool handle(std::string_view command, app::Request& request) override {
    if (command != "open" && command != "save" && command != "message") return false;
    app::Call call(request, command);
    const json* body = std::get_if<json>(&request.body);
    json args = body ? app::materialize(*body) : json::object();
    if (command == "message") {
      message(call, args);
      return true;
    }
    auto options = read_options(args, command);
    if (!options) {
      call.fail_with(options.error());
      return true;
    }
    bool save = command == "save";
    // A save dialog always returns one path, even when "multiple" is set.
    bool multiple = !save && options->multiple;
    Window& w = main_window();
    // Nothing is shown; the next queued answer is taken from the file and the reply is sent at
    // once.
    if (w.automation) {
      // The name a save dialog would offer, so a test can check it.
      if (save) automation_record("save_dialog", options->default_path.value_or(""));
      call.reply(automation_paths(next_automation_answer(), multiple));
      return true;
    }
    GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : options->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                       : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        options->title.empty() ? nullptr : options->title.c_str(), GTK_WINDOW(w.window), action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    gtk_file_chooser_set_create_folders(chooser, options->create_directories);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // Folder choosers get no filters, because filters match file names.
    if (!options->directory) add_filters(chooser, *options);
    apply_default_path(chooser, *options, save);
    // The request is moved here, so handle must not touch it after this point; the reply is sent
    // from on_file_dialog_response.
    auto* pending = new PendingDialog{std::make_shared<app::Request>(std::move(request)), std::string(command),
                                      multiple};
    g_signal_connect(dialog, "response", G_CALLBACK(on_file_dialog_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    return true;
  }

 private:
  // Reads "message" through the call, but "title" and "kind" through the options object or the
  // arguments; a missing or non-string title falls back to the product name, and a missing kind
  // falls back to "info".
  static void message(app::Call& call, const json& args) {
    const json& o = args.is_object() && args.contains("options") && args["options"].is_object() ? args["options"] : args;
    auto text = call.arg<std::string>("message");
    if (!text) return call.fail_with(std::move(text.error()));
    std::string title = o.is_object() && o.contains("title") && o["title"].is_string() ? o["title"].get<std::string>()
                                                                                          : std::string(app::kProductName);
    std::string kind = o.is_object() && o.contains("kind") && o["kind"].is_string() ? o["kind"].get<std::string>() : "info";
    Window& w = main_window();
    if (w.automation) {
      automation_record("message", title + ": " + *text);
      return call.reply(json(true));
    }
    // Any kind other than "error" or "warning" shows an information dialog.
    GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(w.window), GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                               GTK_BUTTONS_OK, "%s", text->c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // The OK button or a close destroys the dialog, so nothing else needs to keep it.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);  // not run modally: the page goes on at once
    call.reply(json(true));
  }
};

class OpenerPlugin final : public app::plugins::Plugin {
 public:
  std::string_view name() const override { return "opener"; }
  // Answers open_url, open_path and reveal_item_in_dir, and returns false for any other command;
  // every failure is sent to the caller, not thrown.
  bool handle(std::string_view command, app::Request& request) override {
    app::Call call(request, command);
    if (command == "open_url") {
      auto url = call.arg<std::string>("url");
      if (!url) {
        call.fail_with(std::move(url.error()));
        return true;
      }
      // URLs outside the opener scope are refused before anything is opened or recorded.
      if (!app::url_in_opener_scope(*url)) {
        call.fail_with("Not allowed to open url " + *url);
        return true;
      }
      if (auto st = open_external(*url); !st) call.fail_with(st.error()); else call.reply_null();
      return true;
    }
    if (command == "open_path") {
      auto path = call.arg<std::string>("path");
      if (!path) {
        call.fail_with(std::move(path.error()));
        return true;
      }
      auto with = call.optional<json>("with");
      auto checked = app::checked_open_path(*path, !with || with->has_value());
      if (!checked) {
        call.fail_with(std::move(checked.error()));
        return true;
      }
      if (main_window().automation) {
        automation_record("open_path", *checked);
        call.reply_null();
        return true;
      }
      // When the conversion fails, the target is an empty string, and open_external reports that
      // failure.
      gchar* uri = g_filename_to_uri(checked->c_str(), nullptr, nullptr);
      std::string target = uri ? uri : "";
      g_free(uri);
      if (auto st = open_external(target); !st) call.fail_with(st.error()); else call.reply_null();
      return true;
    }
    if (command == "reveal_item_in_dir") {
      auto path = call.arg<std::string>("path");
      if (!path) {
        call.fail_with(std::move(path.error()));
        return true;
      }
      // Only an absolute path that exists is accepted; the system opener is then given its parent
      // folder, not the item itself.
      if (!g_path_is_absolute(path->c_str()) || !g_file_test(path->c_str(), G_FILE_TEST_EXISTS)) {
        call.fail_with("Failed to reveal path " + *path + ": not found");
        return true;
      }
      gchar* dir = g_path_get_dirname(path->c_str());
      gchar* uri = g_filename_to_uri(dir, nullptr, nullptr);
      std::string target = uri ? uri : "";
      g_free(uri);
      g_free(dir);
      if (auto st = open_external(target); !st) call.fail_with(st.error()); else call.reply_null();
      return true;
    }
    return false;
  }
};

}  // namespace

// Each call makes a new plug-in object; neither plug-in stores any state of its own.
std::shared_ptr<app::plugins::Plugin> make_dialog_plugin() { return std::make_shared<DialogPlugin>(); }
std::shared_ptr<app::plugins::Plugin> make_opener_plugin() { return std::make_shared<OpenerPlugin>(); }

}  // namespace qm::shell
