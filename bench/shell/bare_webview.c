/* The baseline of the launch benchmark: a bare WebKitGTK window that loads a
 * blank page whose script sends one message; the native side answers it and
 * prints "first-reply" on standard output. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

/* Answers every "bench" message with the same fixed JSON text, whatever the message holds;
   returning TRUE tells WebKit this handler gives the reply. */
static gboolean on_message(WebKitUserContentManager *manager, JSCValue *value,
                           WebKitScriptMessageReply *reply, gpointer data) {
  (void)manager;
  (void)data;
  JSCValue *answer = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":true,\"value\":true}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  /* The static flag lasts between calls, so "first-reply" is printed only for the first message;
     the flush sends it down a pipe at once instead of when the buffer fills. */
  static gboolean first = TRUE;
  if (first) {
    first = FALSE;
    fputs("first-reply\n", stdout);
    fflush(stdout);
  }
  return TRUE;
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  /* The name "bench" must match both the signal detail below and
     window.webkit.messageHandlers.bench in the injected script. */
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", NULL);
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message), NULL);
  /* Injected into the top frame at document end, so the blank page posts one message per load. */
  WebKitUserScript *script = webkit_user_script_new(
      "window.webkit.messageHandlers.bench.postMessage('ping');", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, NULL, NULL);
  webkit_user_content_manager_add_script(content, script);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget *view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><html><body></body></html>", "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
