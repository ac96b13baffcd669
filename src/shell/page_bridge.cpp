// The page's end of the command bridge: the script injected into the app's
// own page, and the handler of its messages. Reading and routing a message
// is app::bridge's; here only the origin check, the script engine's string
// and the reply handle.
#include <cstdio>

#include "shell/shell_internal.hpp"

namespace qm::shell {

namespace {

// Installed at document start in every frame of the app's own origin, and
// nowhere else. Defines window.__QUILLMARK__ with invoke/listen/emit and the
// asset address helper; routes alert() to the native message dialog and
// takes over link clicks that would open a new window.
std::string bridge_script(const std::string& key, const std::string& media_prefix) {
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
  script.replace(script.find("@KEY@"), 5, key);
  script.replace(script.find("@MEDIA@"), 7, media_prefix);
  return script;
}

// One page call waiting for its answer: the reply handle and the
// JavaScript context the value is made in.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
};

bool g_bench_first_reply = false;  // QUILLMARK_BENCH_FIRST_REPLY: launch benchmark

void answer_page(const PendingReply& pending, const std::string& envelope) {
  JSCValue* value = jsc_value_new_string(pending.context, envelope.c_str());
  webkit_script_message_reply_return_value(pending.reply, value);
  g_object_unref(value);
  if (g_bench_first_reply) {
    g_bench_first_reply = false;
    std::fputs("first-reply\n", stdout);
    std::fflush(stdout);
  }
}

// A responder that hands the reply back to the main thread.
app::Responder page_responder(std::shared_ptr<PendingReply> pending) {
  return app::Responder([pending](app::Reply r) {
    std::string envelope = r.envelope();
    on_main_thread([pending, envelope = std::move(envelope)] { answer_page(*pending, envelope); });
  });
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  const PageBridge& bridge = *static_cast<const PageBridge*>(data);
  Window& w = main_window();

  // Only the app's own page may call, and only through the injected script.
  const char* page_uri = w.view ? webkit_web_view_get_uri(w.view) : nullptr;
  if (!jsc_value_is_string(value) || !is_app_uri(page_uri)) {
    std::fprintf(stderr, "quillmark: dropped a command request from outside the app's page\n");
    return FALSE;
  }
  char* raw = jsc_value_to_string(value);
  std::string text(raw);
  g_free(raw);

  auto read = app::bridge::read_page_message(text, bridge.key);
  if (!read) {
    std::fprintf(stderr, "quillmark: dropped a command request with a wrong key\n");
    return FALSE;
  }

  // The reply and the script context belong to the main thread. The last
  // reference may go away on the command thread (with the answered request),
  // so the release always happens on the main thread: touching the script
  // context from another thread would block on the page's heap.
  auto pending = std::shared_ptr<PendingReply>(
      new PendingReply{webkit_script_message_reply_ref(reply),
                       JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))},
      [](PendingReply* p) {
        if (g_main_context_is_owner(g_main_context_default())) {
          delete p;
        } else {
          on_main_thread([p] { delete p; });
        }
      });
  app::Responder responder = page_responder(std::move(pending));
  if (!*read) {
    responder.answer(app::Reply::failure(std::move(read->error())));
    return TRUE;
  }
  app::Request request = std::move(**read);
  request.app = bridge.app;
  request.manager = bridge.manager;
  request.responder = std::move(responder);
  app::bridge::route_request(std::move(request), bridge.routes);
  return TRUE;
}

}  // namespace

void install_page_bridge(WebKitUserContentManager* content, PageBridge* bridge) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "quillmark", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::quillmark", G_CALLBACK(on_script_message),
                   bridge);
  std::string script = bridge_script(bridge->key, bridge->media_prefix);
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
}

}  // namespace qm::shell
