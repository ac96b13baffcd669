// The window, its web view, the app and asset schemes, the command bridge
// and the shell's built-in plug-ins (event, window, path, app, resources).
#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/args.hpp"
#include "core/app_dirs.hpp"
#include "core/command_thread.hpp"
#include "core/random_hex.hpp"
#include "core/log.hpp"
#include "mcp/manager.hpp"
#include "shell/app_builder.hpp"
#include "shell/byte_range.hpp"
#include "shell/media_server.hpp"
#include "shell/shell_internal.hpp"

namespace qm::shell {

namespace {

namespace stdfs = std::filesystem;
constexpr std::string_view kLogTarget = "app_lib::shell";

// ---------------------------------------------------------------- threads

std::thread::id g_main_thread;

// Idle callback for on_main_thread: it takes ownership of the heap std::function, runs it once,
// frees it, and returns G_SOURCE_REMOVE so the source fires only once.
gboolean run_main_job(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  delete fn;
  return G_SOURCE_REMOVE;
}

// ---------------------------------------------------------------- state

struct Shell {
  // The single window's state; main_window() returns this member, so g_shell must be set before
  // any signal handler or plug-in reads it.
  Window window;
  // Set in AppBuilder::run to the running builder; its router serves plug-in commands and its
  // dispatch serves app commands.
  AppBuilder* builder = nullptr;
  app::AppContext context;
  app::AppHandle handle;
  // Worker thread for app commands and for plug-ins that ask to run off the GTK thread; started in
  // run before the window exists.
  CommandThread commands;
  // Fresh random key per launch, written into the injected page script; a message whose "key"
  // differs is dropped.
  std::string bridge_key;
  WebKitWebContext* web_context = nullptr;
};

// Points at the static Shell inside AppBuilder::run and is null before run starts, so every
// handler below assumes run has already begun.
Shell* g_shell = nullptr;


// Accepts the bare origin, or the origin followed by a slash and anything after it; requiring the
// slash refuses an address whose host merely starts with the origin's text.
bool is_app_uri(const char* uri) {
  if (uri == nullptr) return false;
  std::string_view u(uri);
  std::string origin = std::string(kAppOrigin) + "/";
  return u.starts_with(origin) || u == kAppOrigin;
}

// ---------------------------------------------------------------- page script

// Installed at document start in every frame of the app's own origin, and
// nowhere else. Defines window.__QUILLMARK__ with invoke/listen/emit and the
// asset address helper; routes alert() to the native message dialog and
// takes over link clicks that would open a new window.
std::string bridge_script(const std::string& key, const std::string& media_prefix) {
  // The script checks protocol and host itself and returns early when the message handler is
  // missing, leaving __QUILLMARK__ undefined. Listener functions live only in the page; the native
  // side keeps just their numeric ids.
  std::string script = R"JS((() => {
  if (location.protocol !== 'quillmark:' || location.hostname !== 'localhost') return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillmark;
  if (!handler) return;
  const key = '@KEY@';
  const post = handler.postMessage.bind(handler);
  const listeners = new Map();
  let nextId = 1;
  function invoke(cmd, args) {
    const message = { key, cmd: String(cmd) };
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      const view = args instanceof ArrayBuffer ? new Uint8Array(args)
        : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      message.bytes = Array.from(view);
    } else {
      message.args = args === undefined ? {} : args;
    }
    let text;
    try { text = JSON.stringify(message); } catch (e) { return Promise.reject(String(e && e.message || e)); }
    return post(text).then((envelope) => {
      const reply = JSON.parse(envelope);
      if (reply.ok) return reply.value;
      throw reply.error;
    }, (e) => { throw String(e && e.message || e); });
  }
  function unlisten(event, id) {
    listeners.delete(id);
    return invoke('plugin:event|unlisten', { event, eventId: id });
  }
  async function listen(event, handler) {
    const id = nextId++;
    listeners.set(id, { event, handler });
    await invoke('plugin:event|listen', { event, handler: id });
    return () => unlisten(event, id);
  }
  function emit(event, payload) { return invoke('plugin:event|emit', { event, payload }); }
  function dispatchEvent(event, payload) {
    for (const [id, l] of listeners) {
      if (l.event !== event) continue;
      try { l.handler({ event, id, payload }); } catch (e) { console.error(e); }
    }
  }
  // Audio and video go to the loopback media server, since the media player
  // reads only web addresses; every other file to the asset scheme.
  const mediaPrefix = '@MEDIA@';
  const mediaExtensions = /\.(mp3|wav|wave|ogg|oga|ogv|opus|flac|m4a|aac|weba|mp4|m4v|webm|mov|mkv)$/i;
  function assetSrc(path) { return 'asset://localhost/' + encodeURIComponent(path); }
  function convertMediaSrc(path) { return mediaPrefix ? mediaPrefix + encodeURIComponent(path) : assetSrc(path); }
  function convertFileSrc(path) { return mediaExtensions.test(String(path)) ? convertMediaSrc(path) : assetSrc(path); }
  Object.defineProperty(window, '__QUILLMARK__', {
    value: Object.freeze({ invoke, listen, unlisten, emit, convertFileSrc, convertMediaSrc, dispatchEvent }),
    writable: false, configurable: false, enumerable: false,
  });
  window.alert = (message) => {
    invoke('plugin:dialog|message', { message: String(message === undefined ? '' : message) }).catch(() => {});
  };
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const start = e.target instanceof Element ? e.target : null;
    const a = start && start.closest('a[href]');
    if (!a || typeof a.href !== 'string') return;
    if (!(a.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    let url;
    try { url = new URL(a.href); } catch { return; }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    e.preventDefault();
    invoke('plugin:opener|open_url', { url: url.href }).catch((err) => console.error(err));
  });
})();)JS";
  // Only the first occurrence of each placeholder is replaced; 5 and 7 are the lengths of "@KEY@"
  // and "@MEDIA@". Both values end up inside single-quoted JavaScript strings. An empty media
  // prefix makes convertMediaSrc fall back to the asset scheme.
  script.replace(script.find("@KEY@"), 5, key);
  script.replace(script.find("@MEDIA@"), 7, media_prefix);
  return script;
}

// ---------------------------------------------------------------- replies

// One page call waiting for its answer: the reply handle and the
// JavaScript context the value is made in.
struct PendingReply {
  // Referenced in on_script_message so the reply can be answered after the signal handler returns.
  WebKitScriptMessageReply* reply;
  // The context the reply string is created in; referenced together with the reply.
  JSCContext* context;
  // Drops the two references taken in on_script_message. The shared_ptr deleter makes sure this
  // runs only on the main thread.
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
};

bool g_bench_first_reply = false;  // QUILLMARK_BENCH_FIRST_REPLY: launch benchmark

// Wraps the JSON envelope as a JavaScript string and completes the page's pending postMessage
// promise; invoke then parses it and resolves with "value" or rejects with "error". Callers reach
// this only through on_main_thread.
void answer_page(const PendingReply& pending, const std::string& envelope) {
  JSCValue* value = jsc_value_new_string(pending.context, envelope.c_str());
  webkit_script_message_reply_return_value(pending.reply, value);
  g_object_unref(value);
  // The flag is cleared before printing, so only the first reply of the process prints the marker.
  if (g_bench_first_reply) {
    g_bench_first_reply = false;
    std::fputs("first-reply\n", stdout);
    std::fflush(stdout);
  }
}

// A responder that hands the reply back to the main thread.
app::Responder page_responder(std::shared_ptr<PendingReply> pending) {
  // The lambda holds a shared_ptr copy, so the reply outlives the signal handler. The envelope is
  // built on whichever thread answers, and only the WebKit call is moved to the main thread.
  return app::Responder([pending](app::Reply r) {
    std::string envelope = r.envelope();
    on_main_thread([pending, envelope = std::move(envelope)] { answer_page(*pending, envelope); });
  });
}

// Returning TRUE claims the message and keeps the reply for a later answer; the cases that drop a
// message return FALSE without referencing the reply.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer) {
  Shell& shell = *g_shell;

  // Only the app's own page may call, and only through the injected script.
  const char* page_uri = shell.window.view ? webkit_web_view_get_uri(shell.window.view) : nullptr;
  // invoke always posts JSON text, so a non-string value did not come from it. The address check
  // uses the view's current URI, so after a navigation away from the app origin every message is
  // refused.
  if (!jsc_value_is_string(value) || !is_app_uri(page_uri)) {
    std::fprintf(stderr, "quillmark: dropped a command request from outside the app's page\n");
    return FALSE;
  }
  char* raw = jsc_value_to_string(value);
  std::string text(raw);
  g_free(raw);

  // A parse failure leaves message null, and the key check below then rejects it along with any
  // non-object.
  json message;
  try {
    // Byte buffers inside "args" (a large asset) are read on the fast path.
    message = app::parse_request_line(text);
  } catch (const std::exception&) {
    message = nullptr;
  }
  // The key comparison is JSON equality, so a numeric or missing key fails too; "cmd" must be a
  // string because it becomes the request name.
  if (!message.is_object() || !message.contains("key") || message["key"] != shell.bridge_key ||
      !message.contains("cmd") || !message["cmd"].is_string()) {
    std::fprintf(stderr, "quillmark: dropped a command request with a wrong key\n");
    return FALSE;
  }

  app::Request request;
  request.name = message["cmd"].get<std::string>();
  // invoke sends typed arrays as arrays of numbers; an element that is not an unsigned integer
  // becomes 0, e.g. [1,-2,"x"] gives the bytes 1, 0, 0.
  if (message.contains("bytes") && message["bytes"].is_array()) {
    app::Bytes bytes;
    for (const auto& b : message["bytes"]) bytes.push_back(b.is_number_unsigned() ? b.get<std::uint8_t>() : 0);
    request.body = std::move(bytes);
  } else {
    auto it = message.find("args");
    // A missing "args" becomes an empty object, which is also what invoke sends for undefined
    // arguments.
    request.body = it == message.end() ? json::object() : std::move(*it);
  }
  request.app = &shell.handle;
  request.manager = shell.builder->state<mcp::McpManager>();
  // The reply and the script context belong to the main thread. The last
  // reference may go away on the command thread (with the answered request),
  // so the release always happens on the main thread: touching the script
  // context from another thread would block on the page's heap.
  auto pending = std::shared_ptr<PendingReply>(
      new PendingReply{webkit_script_message_reply_ref(reply),
                       JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))},
      [](PendingReply* p) {
        // g_main_context_is_owner on the default context tells whether this thread is currently
        // running the GTK loop; on the command thread the delete is posted instead.
        if (g_main_context_is_owner(g_main_context_default())) {
          delete p;
        } else {
          on_main_thread([p] { delete p; });
        }
      });
  request.responder = page_responder(std::move(pending));

  // Plug-in commands are resolved through the builder's router, and each resolved plug-in decides
  // whether it runs inline on the main thread or on the command thread.
  if (app::plugins::is_plugin_command(request.name)) {
    auto target = shell.builder->router().resolve(request.name);
    // An unresolvable plug-in name is answered at once with the router's error. Because this
    // handler runs on the main thread, on_main_thread delivers the answer inline.
    if (!target) {
      request.responder.answer(app::Reply::failure(target.error()));
      return TRUE;
    }
    if (target->plugin->runs_on_command_thread()) {
      // The request is moved into a shared_ptr so the posted closure carries it without copying;
      // Router::run then consumes it once.
      auto shared = std::make_shared<app::Request>(std::move(request));
      shell.commands.post([t = *target, shared] { app::plugins::Router::run(t, std::move(*shared)); });
    } else {
      app::plugins::Router::run(*target, std::move(request));
    }
    return TRUE;
  }

  // Every name that is not a plug-in command goes to the builder's dispatch on the command thread.
  auto shared = std::make_shared<app::Request>(std::move(request));
  shell.commands.post([shared, handler = &shell.builder] {
    std::string name = shared->name;
    // dispatch_command consumes the request; keep the responder for the
    // unknown-name answer.
    auto responder = std::make_shared<app::Responder>(std::move(shared->responder));
    // The request gets a forwarding responder, so the original stays reachable here after dispatch
    // has moved the request away.
    shared->responder = app::Responder([responder](app::Reply r) { responder->answer(std::move(r)); });
    bool known = (*handler)->dispatch(std::move(*shared));
    // An unknown name is answered only when dispatch has not already answered, so the page never
    // receives two replies.
    if (!known && !responder->answered()) {
      responder->answer(app::Reply::failure(app::command_not_found_text(name)));
    }
  });
  return TRUE;
}

// ---------------------------------------------------------------- schemes

void finish_with_bytes(WebKitURISchemeRequest* request, std::string body, std::string_view mime,
                       int status, SoupMessageHeaders* headers) {
  // The body moves to the heap and is tied to the stream with g_object_set_data_full, so its bytes
  // live exactly as long as the stream. That is why the stream's own free function does nothing.
  auto* copy = new std::string(std::move(body));
  GInputStream* stream = g_memory_input_stream_new_from_data(
      copy->data(), static_cast<gssize>(copy->size()), [](gpointer) {});
  g_object_set_data_full(G_OBJECT(stream), "qm-body", copy,
                         [](gpointer p) { delete static_cast<std::string*>(p); });
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(copy->size()));
  std::string mime_text(mime);
  webkit_uri_scheme_response_set_content_type(response, mime_text.c_str());
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  // Content-Type is also written into the header set, so the HTTP headers carry the same type as
  // the response.
  if (headers) {
    soup_message_headers_replace(headers, "Content-Type", mime_text.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Every scheme failure is reported in G_IO_ERROR's domain; the call sites choose NOT_FOUND,
// PERMISSION_DENIED or FAILED.
void finish_with_error(WebKitURISchemeRequest* request, int code, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Serves the embedded front end for the app scheme. Only host localhost is accepted; the path is
// looked up in the embedded asset table, decompressed into memory, and returned with status 200.
void on_app_scheme(WebKitURISchemeRequest* request, gpointer) {
  Shell& shell = *g_shell;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // G_URI_FLAGS_ENCODED keeps the path percent-encoded, and resolve_embedded_request receives it
  // in that form.
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  std::string host = parsed && g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  std::string path = parsed ? g_uri_get_path(parsed) : "";
  if (parsed) g_uri_unref(parsed);
  // A URI that fails to parse, or has no host, compares as the empty string and is refused here.
  if (host != "localhost") return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "unknown host");

  const app::EmbeddedAssetTable& table = *shell.context.assets;
  const app::EmbeddedFile* file = app::resolve_embedded_request(table, path);
  if (file == nullptr) return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "not found");
  auto body = app::decompress_embedded_file(*file);
  if (!body) return finish_with_error(request, G_IO_ERROR_FAILED, body.error());

  std::string_view mime = app::mime_type_for_path(file->path);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Only HTML pages get a Content-Security-Policy, built from the table-wide script hashes plus
  // those listed for this page.
  if (mime == "text/html") {
    std::string csp = app::content_security_policy(table.script_hashes,
                                                   app::page_script_hashes(table, file->path));
    soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  }
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kAppOrigin);
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  // Text types get an explicit charset, e.g. "text/html" becomes "text/html; charset=utf-8";
  // "image/png" stays bare.
  std::string content_type = std::string(mime) + (mime.starts_with("text/") ? "; charset=utf-8" : "");
  finish_with_bytes(request, std::move(*body), content_type, 200, headers);
}

// Builds the folders that path_in_scope matches asset patterns against; an XDG special folder that
// is not configured becomes an empty string.
app::ScopeFolders desktop_scope_folders() {
  app::ScopeFolders f;
  auto special = [](GUserDirectory d) {
    const char* p = g_get_user_special_dir(d);
    return p ? std::string(p) : std::string();
  };
  f.home = app_dirs::home_dir().string();
  f.document = special(G_USER_DIRECTORY_DOCUMENTS);
  f.desktop = special(G_USER_DIRECTORY_DESKTOP);
  f.download = special(G_USER_DIRECTORY_DOWNLOAD);
  f.data = app_dirs::data_dir().string();
  return f;
}

// Local files for <img>/<audio>/<video>: asset://localhost/<encoded path>.
void on_asset_scheme(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  std::string encoded = parsed ? g_uri_get_path(parsed) : "";
  if (parsed) g_uri_unref(parsed);
  // The leading slash of the URI path is dropped so the rest decodes to the file path, e.g.
  // "/%2Fhome%2Fa.png" becomes "%2Fhome%2Fa.png" and then "/home/a.png", matching what assetSrc
  // encodes.
  if (!encoded.empty() && encoded.front() == '/') encoded.erase(0, 1);
  std::string path = app::percent_decode(encoded);
  // A relative result is anchored at the root, so "a.png" is looked up as "/a.png".
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');

  // Computed on the first asset request and kept for the rest of the process.
  static const app::ScopeFolders folders = desktop_scope_folders();
  if (!app::path_in_scope(path, app::asset_scope_patterns(), folders)) {
    return finish_with_error(request, G_IO_ERROR_PERMISSION_DENIED, "asset protocol not configured to allow the path: " + path);
  }
  // The file is opened before fstat, so the size and type that are checked belong to the same open
  // file that is then read or streamed.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "not found: " + path);
  }
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  // Our own table first (the media player knows "audio/wav", not every
  // alias the desktop's database gives), then the desktop's guess.
  std::string mime(app::mime_type_for_path(path));
  // Only the generic fallback asks GIO, which guesses from the file name alone because no data is
  // passed; if GIO has no MIME type for its guess, the generic type stays.
  if (mime == "application/octet-stream") {
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(path.c_str(), nullptr, 0, &uncertain);
    gchar* mime_c = g_content_type_get_mime_type(type);
    if (mime_c) mime = mime_c;
    g_free(mime_c);
    g_free(type);
  }

  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Accept-Ranges", "bytes");
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kAppOrigin);

  SoupMessageHeaders* req_headers = webkit_uri_scheme_request_get_http_headers(request);
  // Without request headers or a Range header, the whole file is sent with 200 below.
  const char* range_header = req_headers ? soup_message_headers_get_one(req_headers, "Range") : nullptr;
  if (range_header != nullptr) {
    auto range = parse_byte_range(range_header, size);
    if (!range) {
      ::close(fd);
      std::string cr = "bytes */" + std::to_string(size);
      soup_message_headers_append(headers, "Content-Range", cr.c_str());
      return finish_with_bytes(request, {}, mime, 416, headers);
    }
    // Serve at most 8 MiB per answer; the player asks again for the rest.
    constexpr std::uint64_t kChunk = 8ull << 20;
    std::uint64_t start = range->first;
    // end is inclusive; for a parsed range of 0 to 20971519, end becomes 8388607, so one answer
    // carries 8 MiB.
    std::uint64_t end = std::min(range->second, start + kChunk - 1);
    std::string body(end - start + 1, '\0');
    // pread reads at the given offset without moving a file position; a short read near the end of
    // the file just shrinks the body.
    ssize_t got = ::pread(fd, body.data(), body.size(), static_cast<off_t>(start));
    ::close(fd);
    if (got < 0) return finish_with_error(request, G_IO_ERROR_FAILED, "read failed: " + path);
    body.resize(static_cast<std::size_t>(got));
    // end is recomputed from what was actually read, so Content-Range matches the body; an empty
    // read leaves end equal to start.
    end = start + body.size() - (body.empty() ? 0 : 1);
    std::string cr = "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" + std::to_string(size);
    soup_message_headers_append(headers, "Content-Range", cr.c_str());
    return finish_with_bytes(request, std::move(body), mime, 206, headers);
  }
  // The whole file, streamed.
  GInputStream* stream = g_unix_input_stream_new(fd, TRUE);
  // The unix stream owns fd (TRUE above) and closes it when released; the size from fstat gives
  // the response its length up front.
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  soup_message_headers_replace(headers, "Content-Type", mime.c_str());
  soup_message_headers_set_content_length(headers, static_cast<goffset>(size));
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// ---------------------------------------------------------------- guards

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  // Response decisions are left to WebKit's default handling; navigation and new-window actions
  // are judged below.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  std::string u = uri ? uri : "";
  // Only a navigation action to the app origin is allowed; a new-window action to the same address
  // falls through to ignore.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Frames the page makes itself (srcdoc, or a named blank frame).
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (u == "about:srcdoc" || (u == "about:blank" && webkit_navigation_action_get_frame_name(action) != nullptr))) {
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
  // Anything not allowed above is ignored, so the view never leaves the app's page.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Returning null refuses every new web view; an http(s) target goes to the system browser, and
// other schemes are dropped.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  std::string u = uri ? uri : "";
  if (u.starts_with("http://") || u.starts_with("https://")) {
    if (auto st = open_external(u); !st) log::warn(kLogTarget, "opening {} failed: {}", u, st.error());
  }
  return nullptr;  // no second window
}

// A commit resets page_loaded and the listener table, because listener ids belong to the page that
// registered them. page_loaded becomes true only at FINISHED, which on_delete_event requires
// before asking the page.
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

// A crashed web process cannot answer the close request, so on_delete_event then lets GTK close
// the window directly.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) {
  Window& w = main_window();
  w.web_process_alive = false;
  w.listeners.clear();
}

// The close button, the window manager, or an automation close request.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer) {
  Window& w = main_window();
  auto it = w.listeners.find(kCloseRequestedEvent);
  bool page_listens = it != w.listeners.end() && !it->second.empty();
  // The page is asked only when it has at least one listener for the event, has finished loading,
  // and its process is alive; otherwise FALSE lets GTK's default handler destroy the window.
  if (page_listens && w.page_loaded && w.web_process_alive) {
    emit_to_page(kCloseRequestedEvent, nullptr);
    return TRUE;  // the page decides, and destroys the window itself
  }
  return FALSE;
}

// The window is marked gone before the loop is left, so emit_to_page and the window plug-in stop
// touching its widgets; gtk_main_quit returns control to AppBuilder::run.
void on_destroy(GtkWidget*, gpointer) {
  main_window().destroyed = true;
  gtk_main_quit();
}

// ---------------------------------------------------------------- automation

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer) {
  // A WebDriver session reuses the one existing view instead of creating another.
  return main_window().view;
}

// Sets the application info on each new automation session and hands out the existing view
// whenever the session asks for one.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Quillmark");
  webkit_application_info_set_version(info, 0, 8, 1);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), nullptr);
}

// Returning G_SOURCE_CONTINUE keeps the handler installed for later signals. gtk_window_close goes
// through delete-event, so the page's close-request listener still gets to decide.
gboolean on_automation_close_signal(gpointer) {
  Window& w = main_window();
  if (w.window && !w.destroyed) gtk_window_close(GTK_WINDOW(w.window));
  return G_SOURCE_CONTINUE;
}

// ---------------------------------------------------------------- built-in plug-ins

// QM_ARG returns void from the handler; these helpers keep "handled" true.
#undef QM_ARG
// Evaluates the lookup once; on failure it answers the call with the lookup's error and returns
// true, so the router counts the command as handled and never reports it as unknown.
#define QM_ARG(var, ...)                 \
  auto var = (__VA_ARGS__);              \
  if (!var) {                            \
    call.fail_with(std::move(var.error())); \
    return true;                         \
  }

// Mirrors the page's listener ids on the native side, per event name, so on_delete_event can tell
// whether the page listens for close requests; the handler functions stay in the page.
class EventPlugin final : public app::plugins::Plugin {
 public:
  std::string_view name() const override { return "event"; }
  bool handle(std::string_view command, app::Request& request) override {
    app::Call call(request, command);
    Window& w = main_window();
    if (command == "listen") {
      QM_ARG(event, call.arg<std::string>("event"));
      QM_ARG(handler, call.arg<json>("handler"));
      // The id must be an integer; a repeated listen with the same id leaves one entry in the
      // event's set.
      if (!handler->is_number_integer()) {
        call.fail_with("invalid args `handler` for command `listen`: expected an integer");
        return true;
      }
      w.listeners[*event].insert(handler->get<long long>());
      call.reply(*handler);
    } else if (command == "unlisten") {
      QM_ARG(event, call.arg<std::string>("event"));
      QM_ARG(id, call.arg<json>("eventId"));
      // A non-integer id or an unknown event is ignored and still answered with null.
      if (id->is_number_integer()) {
        auto it = w.listeners.find(*event);
        if (it != w.listeners.end()) it->second.erase(id->get<long long>());
      }
      call.reply_null();
    } else if (command == "emit" || command == "emit_to") {
      QM_ARG(event, call.arg<std::string>("event"));
      QM_ARG(payload, call.optional<json>("payload"));
      // emit and emit_to both go straight back to this one page, which calls each of its local
      // listeners for the event; a missing payload is sent as null.
      emit_to_page(*event, payload->value_or(nullptr));
      call.reply_null();
    } else {
      return false;
    }
    return true;
  }
};

// Answers window queries from the live GTK window. Sizes are logical sizes times the scale factor,
// e.g. 800 by 600 at scale 2 is replied as 1600 by 1200.
class WindowPlugin final : public app::plugins::Plugin {
 public:
  std::string_view name() const override { return "window"; }
  bool handle(std::string_view command, app::Request& request) override {
    app::Call call(request, command);
    Window& w = main_window();
    if (w.window == nullptr || w.destroyed) {
      call.fail_with("window not found");
      return true;
    }
    GtkWindow* win = GTK_WINDOW(w.window);
    int scale = gtk_widget_get_scale_factor(w.window);
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    // Before the window is realised there is no GdkWindow, so every state flag reads as clear.
    GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
    if (command == "destroy") {
      call.reply_null();
      // Replies go out before the window disappears.
      on_main_thread([] {
        Window& mw = main_window();
        // The window is checked again inside the job, because it may already be gone by the time
        // the job runs.
        if (mw.window && !mw.destroyed) gtk_widget_destroy(mw.window);
      });
    } else if (command == "inner_size") {
      GtkAllocation a;
      // inner_size measures the web view's allocation; outer_size uses the window's own size.
      gtk_widget_get_allocation(GTK_WIDGET(w.view), &a);
      call.reply(json{{"width", a.width * scale}, {"height", a.height * scale}});
    } else if (command == "outer_size") {
      int width = 0, height = 0;
      gtk_window_get_size(win, &width, &height);
      call.reply(json{{"width", width * scale}, {"height", height * scale}});
    } else if (command == "scale_factor") {
      call.reply(json(scale));
    } else if (command == "title") {
      call.reply(json(gtk_window_get_title(win) ? gtk_window_get_title(win) : ""));
    } else if (command == "is_maximized") {
      call.reply(json((state & GDK_WINDOW_STATE_MAXIMIZED) != 0));
    } else if (command == "is_minimized") {
      call.reply(json((state & GDK_WINDOW_STATE_ICONIFIED) != 0));
    } else if (command == "is_fullscreen") {
      call.reply(json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0));
    } else if (command == "is_focused") {
      call.reply(json(gtk_window_is_active(win) != FALSE));
    } else if (command == "is_visible") {
      call.reply(json(gtk_widget_get_visible(w.window) != FALSE));
    } else if (command == "is_decorated") {
      call.reply(json(gtk_window_get_decorated(win) != FALSE));
    } else if (command == "is_resizable" || command == "is_maximizable") {
      // is_maximizable follows resizability; closable, minimizable and enabled are constant true,
      // and always-on-top is constant false.
      call.reply(json(gtk_window_get_resizable(win) != FALSE));
    } else if (command == "is_closable" || command == "is_minimizable" || command == "is_enabled") {
      call.reply(json(true));
    } else if (command == "is_always_on_top") {
      call.reply(json(false));
    } else if (command == "internal_toggle_maximize") {
      // Toggles from the current state flag, so an unrealised window, with no flags set, is
      // maximised.
      if (state & GDK_WINDOW_STATE_MAXIMIZED) gtk_window_unmaximize(win); else gtk_window_maximize(win);
      call.reply_null();
    } else if (command == "theme") {
      gboolean dark = FALSE;
      // The reply reflects only GTK's prefer-dark setting.
      g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
      call.reply(json(dark ? "dark" : "light"));
    } else {
      return false;
    }
    return true;
  }
};

// Maps a directory name from the page to a path. The three app data names share the data
// directory, and appCache is the user cache directory plus the identifier. An unknown name or an
// unconfigured special folder yields an empty string, which resolve_directory reports as unknown.
std::string directory_of(std::string_view which, const app::AppHandle& handle) {
  auto special = [](GUserDirectory d) {
    const char* p = g_get_user_special_dir(d);
    return p ? std::string(p) : std::string();
  };
  std::string home = app_dirs::home_dir().string();
  if (which == "home") return home;
  if (which == "resource") return handle.resource_dir.string();
  if (which == "appData" || which == "appLocalData" || which == "appConfig") return handle.data_dir.string();
  if (which == "appLog") return handle.log_dir.string();
  if (which == "appCache") return std::string(g_get_user_cache_dir()) + "/" + std::string(app::kIdentifier);
  if (which == "document") return special(G_USER_DIRECTORY_DOCUMENTS);
  if (which == "desktop") return special(G_USER_DIRECTORY_DESKTOP);
  if (which == "download") return special(G_USER_DIRECTORY_DOWNLOAD);
  if (which == "picture") return special(G_USER_DIRECTORY_PICTURES);
  if (which == "audio") return special(G_USER_DIRECTORY_MUSIC);
  if (which == "video") return special(G_USER_DIRECTORY_VIDEOS);
  if (which == "public") return special(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (which == "template") return special(G_USER_DIRECTORY_TEMPLATES);
  if (which == "data" || which == "localData") return g_get_user_data_dir();
  if (which == "config") return g_get_user_config_dir();
  if (which == "cache") return g_get_user_cache_dir();
  if (which == "temp") return g_get_tmp_dir();
  return {};
}

// Path helpers computed lexically with std::filesystem, without checking that anything exists;
// only resolve reads process state, the current directory.
class PathPlugin final : public app::plugins::Plugin {
 public:
  std::string_view name() const override { return "path"; }
  bool handle(std::string_view command, app::Request& request) override {
    app::Call call(request, command);
    if (command == "resolve_directory") {
      QM_ARG(directory, call.arg<std::string>("directory"));
      QM_ARG(sub, call.optional<std::string>("path"));
      std::string dir = directory_of(*directory, g_shell->handle);
      if (dir.empty()) {
        call.fail_with("unknown path: " + *directory);
        return true;
      }
      stdfs::path p(dir);
      // An absent or empty sub path leaves the directory as it is; an absolute sub path replaces
      // it, as operator/= does.
      if (*sub && !(*sub)->empty()) p /= **sub;
      call.reply(json(p.lexically_normal().string()));
    } else if (command == "dirname") {
      QM_ARG(path, call.arg<std::string>("path"));
      stdfs::path p(*path);
      // A trailing separator is stripped first: "/a/b/" becomes "/a/b" and the reply is "/a". The
      // root "/" is its own parent and "a" has none, so both fail.
      if (p.has_filename() == false && p.string().size() > 1) p = p.parent_path();
      if (!p.has_parent_path() || p.parent_path() == p) {
        call.fail_with("Path has no parent");
        return true;
      }
      call.reply(json(p.parent_path().string()));
    } else if (command == "basename") {
      QM_ARG(path, call.arg<std::string>("path"));
      QM_ARG(ext, call.optional<std::string>("ext"));
      stdfs::path p(*path);
      if (!p.has_filename() && p.string().size() > 1) p = p.parent_path();
      std::string base = p.filename().string();
      // The extension is cut only if something remains, e.g. "notes.md" with ".md" gives "notes",
      // but "md" with "md" stays "md".
      if (*ext && base.ends_with(**ext) && base.size() > (*ext)->size()) base.resize(base.size() - (*ext)->size());
      call.reply(json(base));
    } else if (command == "extname") {
      QM_ARG(path, call.arg<std::string>("path"));
      std::string e = stdfs::path(*path).extension().string();
      // The leading dot is removed: "a/b.tar.gz" gives "gz", and a name without a dot gives an
      // empty string.
      call.reply(json(e.empty() ? std::string() : e.substr(1)));
    } else if (command == "is_absolute") {
      QM_ARG(path, call.arg<std::string>("path"));
      call.reply(json(stdfs::path(*path).is_absolute()));
    } else if (command == "join" || command == "resolve") {
      QM_ARG(paths, call.arg<std::vector<std::string>>("paths"));
      // resolve starts from the current directory, so relative parts become absolute; join starts
      // empty. An absolute part restarts the path in both.
      stdfs::path p = command == "resolve" ? stdfs::current_path() : stdfs::path();
      for (const std::string& part : *paths) p /= part;
      call.reply(json(p.lexically_normal().string()));
    } else if (command == "normalize") {
      QM_ARG(path, call.arg<std::string>("path"));
      call.reply(json(stdfs::path(*path).lexically_normal().string()));
    } else {
      return false;
    }
    return true;
  }
};

// shell_version packs WebKit's version as major*10000 + minor*100 + micro, e.g. 1, 2 and 3 give
// 10203.
class AppInfoPlugin final : public app::plugins::Plugin {
 public:
  std::string_view name() const override { return "app"; }
  bool handle(std::string_view command, app::Request& request) override {
    app::Call call(request, command);
    if (command == "name") call.reply(json(std::string(app::kProductName)));
    else if (command == "version") call.reply(json(std::string(app::kVersion)));
    else if (command == "identifier") call.reply(json(std::string(app::kIdentifier)));
    else if (command == "shell_version") call.reply(json(webkit_get_major_version() * 10000 + webkit_get_minor_version() * 100 + webkit_get_micro_version()));
    else if (command == "supports_multiple_windows") call.reply(json(false));
    else return false;
    return true;
  }
};

// Only close is handled; any other resources command is left unhandled for the router to report.
class ResourcesPlugin final : public app::plugins::Plugin {
 public:
  std::string_view name() const override { return "resources"; }
  bool handle(std::string_view command, app::Request& request) override {
    if (command != "close") return false;
    app::Call(request, command).reply_null();  // the page holds no native resources
    return true;
  }
};

// The App handed to the setup hook: it exposes the shell's handle and lets setup add plug-ins to
// the builder's router.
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

// Order matters: schemes, security flags and the user content manager are set up before the web
// view is created from them, and the first load starts only after the window state is filled in,
// so handlers that read main_window find the view.
void build_window(Shell& shell, bool automation) {
  const app::WindowConfig& cfg = shell.context.window;
  stdfs::path data = shell.handle.data_dir;
  std::string web_data = (data / "webview").string();
  std::string web_cache = (data / "webview-cache").string();
  // Web storage and cache live under the app's data directory, in webview and webview-cache.
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", web_data.c_str(), "base-cache-directory", web_cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  shell.web_context = context;
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  webkit_web_context_register_uri_scheme(context, kAppScheme, on_app_scheme, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, kAssetScheme, on_asset_scheme, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Both schemes are marked secure and CORS-enabled, so the app page is a secure context and can
  // fetch from the asset scheme with the headers the handlers send.
  for (const char* scheme : {kAppScheme, kAssetScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "quillmark", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::quillmark", G_CALLBACK(on_script_message),
                   nullptr);
  std::string script = bridge_script(shell.bridge_key, start_media_server());
  // allow limits both injected scripts to pages under the app origin; the script's own protocol
  // check is a second gate.
  const gchar* allow[] = {"quillmark://localhost/*", nullptr};
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  if (g_getenv("QUILLMARK_BENCH_FIRST_REPLY") != nullptr) {
    // The launch benchmark: one command as soon as the page is parsed; the
    // first reply prints "first-reply" on standard output.
    g_bench_first_reply = true;
    WebKitUserScript* bench = webkit_user_script_new(
        "window.__QUILLMARK__ && window.__QUILLMARK__.invoke('git_available', {});",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, allow, nullptr);
    webkit_user_content_manager_add_script(content, bench);
    webkit_user_script_unref(bench);
  }

  // Developer tools and console echo are turned on only through environment variables; script may
  // not open windows, but may use the clipboard.
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "javascript-can-open-windows-automatically", FALSE, "enable-developer-extras",
      g_getenv("QUILLMARK_DEVTOOLS") != nullptr, "enable-write-console-messages-to-stdout",
      g_getenv("QUILLMARK_CONSOLE") != nullptr, "javascript-can-access-clipboard", TRUE, nullptr);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, "settings", settings,
                                            "is-controlled-by-automation", automation, nullptr));
  // The view holds its own references to the settings and content manager, so only this function's
  // references are dropped.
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
  // Only the minimum size is given, from the window config; no maximum is set.
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window), cfg.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), cfg.decorations);
  gtk_window_set_position(GTK_WINDOW(window), cfg.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_wmclass(GTK_WINDOW(window), "quillmark", "Quillmark");
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);

  shell.window.window = window;
  shell.window.view = view;
  shell.window.automation = automation;
  if (automation) {
    // Xvfb runs no window manager, and WebDriver's own close skips the
    // close request: SIGUSR2 asks the window to close as a window manager would.
    // (Not SIGUSR1: the script engine suspends threads with it for garbage
    // collection, and taking it over would hang the collector.)
    g_unix_signal_add(SIGUSR2, on_automation_close_signal, nullptr);
  }

  // cfg.url is appended after the origin and a slash, e.g. "index.html" loads the origin's
  // /index.html; loading starts before the window is shown.
  std::string url = std::string(kAppOrigin) + "/" + cfg.url;
  webkit_web_view_load_uri(view, url.c_str());
  gtk_widget_show_all(window);
}

}  // namespace

// ---------------------------------------------------------------- shared helpers

Window& main_window() { return g_shell->window; }

// Runs inline on the thread recorded in AppBuilder::run, so main-thread callers see the effect
// before this returns; any other thread queues a heap copy on the default main context, which
// run_main_job runs.
void on_main_thread(std::function<void()> fn) {
  if (std::this_thread::get_id() == g_main_thread) {
    fn();
    return;
  }
  g_main_context_invoke(nullptr, run_main_job, new std::function<void()>(std::move(fn)));
}

// Builds a dispatchEvent call with both values serialised as JSON, and replaces invalid UTF-8
// instead of throwing, e.g. event "x" with payload {"a":1} gives dispatchEvent("x",{"a":1}). The
// guard makes it a no-op on pages without the bridge, and the result is not awaited.
void emit_to_page(const std::string& event, const json& payload) {
  Window& w = main_window();
  if (!w.view || w.destroyed) return;
  std::string script = "window.__QUILLMARK__&&window.__QUILLMARK__.dispatchEvent(" +
                       json(event).dump(-1, ' ', false, json::error_handler_t::replace) + "," +
                       payload.dump(-1, ' ', false, json::error_handler_t::replace) + ");";
  webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Only --automation is recognised; every other argument is skipped, and argv[0] is never read.
Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") options.automation = true;
  }
  return options;
}

// Managing a second state of the same type is fatal: the type is printed and the process aborts.
void AppBuilder::already_managed(const char* type) {
  std::fprintf(stderr, "state for type '%s' is already being managed\n", type);
  std::abort();
}

// The file-system plug-in gets a freshly built set of scope folders each time this is called.
std::shared_ptr<app::plugins::Plugin> make_desktop_fs_plugin() {
  return app::plugins::make_fs_plugin(desktop_scope_folders());
}

// The main thread is recorded before anything can call on_main_thread. Then come GTK, the shared
// state, the built-in plug-ins, the command thread and the window, and last the setup hook, which
// may add plug-ins before gtk_main starts delivering page commands.
int AppBuilder::run(app::AppContext context, Options options) {
  g_main_thread = std::this_thread::get_id();
  // GTK takes its own flags; ours stay in argv and are ignored by it.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "quillmark: cannot open the display\n");
    return 1;
  }
  // Static, so g_shell stays valid after run returns for anything that still reaches it.
  static Shell shell;
  g_shell = &shell;
  shell.builder = this;
  shell.context = std::move(context);
  shell.handle = app::AppHandle::from_environment();
  // Generated per launch; the key is written into the page script and compared against every
  // message.
  shell.bridge_key = random_hex(24);
  router_.add(std::make_shared<EventPlugin>());
  router_.add(std::make_shared<WindowPlugin>());
  router_.add(std::make_shared<PathPlugin>());
  router_.add(std::make_shared<AppInfoPlugin>());
  router_.add(std::make_shared<ResourcesPlugin>());

  shell.commands.start();
  build_window(shell, options.automation);

  RunningApp running;
  // A failing setup hook ends the process with exit status 101 through _Exit, which skips
  // destructors and does not flush; that is why stderr is flushed first.
  if (auto st = setup_(running); !st) {
    std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", st.error().c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }

  gtk_main();

  // The window is gone. A command still running (a clone, a push) is not
  // waited for: the process ends now, as it would have with the command
  // holding the window.
  std::fflush(stdout);
  std::fflush(stderr);
  // When stop() reports false, _Exit(0) ends the process at once and skips static destructors; the
  // flushes above keep buffered output.
  if (!shell.commands.stop()) std::_Exit(0);
  return 0;
}

}  // namespace qm::shell
