/*
 * A stand-in session manager on the test's session bus: it owns
 * org.gnome.SessionManager, gives each RegisterClient caller a client object
 * of its own, prints "registered <app>" and "response <app> <bool>" lines on
 * stdout, and on a line "end" on stdin asks every client QueryEndSession and
 * then EndSession.
 *
 *   cc fake_session_manager.c $(pkg-config --cflags --libs gio-2.0)
 */
#include <gio/gio.h>
#include <stdio.h>
#include <string.h>

/* Code indexes these interfaces by position: interfaces[0] is the manager interface served at the
   root path, interfaces[1] is the per-client interface, so reordering them breaks registration. */
static const char *kXml =
    "<node>"
    "<interface name='org.gnome.SessionManager'>"
    "<method name='RegisterClient'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='o' direction='out'/></method>"
    "</interface>"
    "<interface name='org.gnome.SessionManager.ClientPrivate'>"
    "<method name='EndSessionResponse'><arg type='b' direction='in'/><arg type='s' direction='in'/></method>"
    "<signal name='QueryEndSession'><arg type='u'/></signal>"
    "<signal name='EndSession'><arg type='u'/></signal>"
    "<signal name='Stop'/>"
    "</interface>"
    "</node>";

static GDBusConnection *bus;
static GDBusNodeInfo *info;
/* Count of registered clients; client paths run Client1..ClientN, and on_stdin walks that same
   range, so the numbering must stay contiguous from 1. */
static int clients;

/* Declared ahead so on_call can register client objects with the same vtable that dispatches to
   it. */
static const GDBusInterfaceVTable vtable;

static void on_call(GDBusConnection *c, const gchar *sender, const gchar *path, const gchar *iface,
                    const gchar *method, GVariant *params, GDBusMethodInvocation *inv, gpointer data) {
  (void)c; (void)sender; (void)path; (void)iface;
  if (strcmp(method, "RegisterClient") == 0) {
    const gchar *app = NULL, *startup = NULL;
    /* The "&s" strings borrow from params and stay valid only during this call, hence the g_strdup
       before passing app on. */
    g_variant_get(params, "(&s&s)", &app, &startup);
    gchar *client = g_strdup_printf("/org/gnome/SessionManager/Client%d", ++clients);
    /* The copied app name becomes this object's user data, arriving as `data` when the client
       later calls EndSessionResponse; g_free releases it when the object is unregistered. */
    g_dbus_connection_register_object(bus, client, info->interfaces[1], &vtable, g_strdup(app), g_free, NULL);
    printf("registered %s\n", app);
    fflush(stdout);
    g_dbus_method_invocation_return_value(inv, g_variant_new("(o)", client));
    g_free(client);
  } else if (strcmp(method, "EndSessionResponse") == 0) {
    gboolean ok = FALSE;
    const gchar *reason = NULL;
    g_variant_get(params, "(b&s)", &ok, &reason);
    printf("response %s %s\n", (const char *)data, ok ? "true" : "false");
    fflush(stdout);
    g_dbus_method_invocation_return_value(inv, NULL);
  }
}

static const GDBusInterfaceVTable vtable = {on_call, NULL, NULL, {0}};

static gboolean on_stdin(GIOChannel *ch, GIOCondition cond, gpointer data) {
  (void)cond; (void)data;
  gchar *line = NULL;
  /* On EOF or a read error the watch is removed, so stdin is no longer read but the main loop
     keeps running. */
  if (g_io_channel_read_line(ch, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL) return G_SOURCE_REMOVE;
  /* Prefix match, so "end" followed by the line terminator still counts. */
  if (g_str_has_prefix(line, "end")) {
    for (int i = 1; i <= clients; i++) {
      gchar *client = g_strdup_printf("/org/gnome/SessionManager/Client%d", i);
      /* A NULL destination broadcasts the signal; EndSession follows at once without waiting for
         any EndSessionResponse. */
      g_dbus_connection_emit_signal(bus, NULL, client, "org.gnome.SessionManager.ClientPrivate", "QueryEndSession",
                                    g_variant_new("(u)", 0), NULL);
      g_dbus_connection_emit_signal(bus, NULL, client, "org.gnome.SessionManager.ClientPrivate", "EndSession",
                                    g_variant_new("(u)", 0), NULL);
      g_free(client);
    }
  }
  g_free(line);
  return G_SOURCE_CONTINUE;
}

static void on_name(GDBusConnection *c, const gchar *name, gpointer data) {
  (void)c; (void)data;
  printf("owned %s\n", name);
  fflush(stdout);
}

int main(void) {
  GError *error = NULL;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (!bus) return 1;
  info = g_dbus_node_info_new_for_xml(kXml, NULL);
  g_dbus_connection_register_object(bus, "/org/gnome/SessionManager", info->interfaces[0], &vtable, NULL, NULL, NULL);
  /* Ownership is acquired asynchronously; the "owned" line tells the test when clients can start
     registering. */
  g_bus_own_name_on_connection(bus, "org.gnome.SessionManager", G_BUS_NAME_OWNER_FLAGS_NONE, on_name, NULL, NULL, NULL);
  GIOChannel *in = g_io_channel_unix_new(0);
  g_io_add_watch(in, G_IO_IN | G_IO_HUP, on_stdin, NULL);
  /* The loop never quits; the process ends only when killed. */
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
