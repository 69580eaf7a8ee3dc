// Stand-ins for the desktop's session services, on a session bus that a test starts for
// itself. Every call they get is written to standard output as one JSON line; they answer as
// the real services would.
//
//   desktop_services [notifications] [session-manager] [portal]
//
//   notifications     org.freedesktop.Notifications: Notify, CloseNotification, GetCapabilities,
//                     GetServerInformation
//   session-manager   org.gnome.SessionManager: Inhibit, Uninhibit, IsInhibited
//   portal            org.freedesktop.portal.Desktop: Inhibit.Inhibit, and Request.Close on the
//                     request object it hands out
//
// Prints {"ready":true} once every name is owned. Standard input takes one command a line:
//   click <id>        the user clicks notification <id>: ActivationToken, then ActionInvoked
//                     "default", then NotificationClosed (reason 2, dismissed by the user)
// and ends the program at its end.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

// Set once at the start of main, before own() registers objects on it; emit() sends its signals
// over the same connection.
GDBusConnection* bus;
GMainLoop* loop;
// Calls made to own(), and names the bus has granted so far. The grants are reported from the main
// loop, which runs only after main has gone through its arguments, so names_wanted is final by the
// time the two are compared.
int names_wanted = 0, names_owned = 0;
// Starts at 1 because the notification specification never uses 0 as an id.
guint32 next_id = 1;

// A D-Bus string as a JSON string.
std::string quoted(const char* text) { return nlohmann::json(text ? text : "").dump(); }

// Takes the members of a JSON object without the braces; text values must already have gone
// through quoted(). The flush matters because standard output is block-buffered on a pipe, and a
// reader waiting for a line would otherwise not see it.
void record(const std::string& fields) {
    std::printf("{%s}\n", fields.c_str());
    std::fflush(stdout);
}

// GDBus checks calls against this description before they reach on_notifications, so the argument
// types here must agree with the format strings there.
const char* kNotificationsXml = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  <signal name="ActivationToken"><arg type="u"/><arg type="s"/></signal>
</interface></node>)";

// The in arguments of Inhibit are, in order, the application id, window id, reason and flags that
// on_session_manager unpacks.
const char* kSessionManagerXml = R"(<node><interface name="org.gnome.SessionManager">
  <method name="Inhibit"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="u" direction="in"/><arg type="u" direction="out"/></method>
  <method name="Uninhibit"><arg type="u" direction="in"/></method>
  <method name="IsInhibited"><arg type="u" direction="in"/><arg type="b" direction="out"/></method>
</interface></node>)";

const char* kPortalXml = R"(<node><interface name="org.freedesktop.portal.Inhibit">
  <method name="Inhibit"><arg type="s" direction="in"/><arg type="u" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
</interface></node>)";

const char* kRequestXml = R"(<node><interface name="org.freedesktop.portal.Request">
  <method name="Close"/>
</interface></node>)";

// Returns the first interface in the XML with a reference of its own, taken before the node is
// released because the node would otherwise take the interface with it.
GDBusInterfaceInfo* interface_of(const char* xml) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
    GDBusInterfaceInfo* info = g_dbus_interface_info_ref(node->interfaces[0]);
    g_dbus_node_info_unref(node);
    return info;
}

// Answers by method name, one reply on each path. The last branch needs no test:
// GetServerInformation is the only other method the XML declares.
void on_notifications(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    if (g_str_equal(method, "Notify")) {
        const char *app_name, *app_icon, *summary, *body;
        guint32 replaces;
        GVariant *actions, *hints;
        gint32 timeout;
        // The & strings point into parameters and aren't freed here, while the two @ values are
        // new references that are released below.
        g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app_name, &replaces, &app_icon, &summary, &body, &actions,
                      &hints, &timeout);
        std::string action_list = "[";
        gsize n = 0;
        // Only the array is allocated; its strings still belong to actions, so g_free is enough
        // and actions must outlive the loop. Two items, default and Open, become
        // ["default","Open"].
        const char** items = g_variant_get_strv(actions, &n);
        for (gsize i = 0; i < n; ++i) action_list += (i ? "," : "") + quoted(items[i]);
        action_list += "]";
        g_free(items);
        // A lookup leaves its variable untouched when the hint is absent or isn't a string, so
        // these defaults end up in the record.
        const char *entry = "", *image = "";
        g_variant_lookup(hints, "desktop-entry", "&s", &entry);
        g_variant_lookup(hints, "image-path", "&s", &image);
        const guint32 id = next_id++;
        record("\"call\":\"Notify\",\"id\":" + std::to_string(id) + ",\"app_name\":" + quoted(app_name) +
               ",\"app_icon\":" + quoted(app_icon) + ",\"summary\":" + quoted(summary) + ",\"body\":" + quoted(body) +
               ",\"actions\":" + action_list + ",\"desktop_entry\":" + quoted(entry) +
               ",\"image_path\":" + quoted(image));
        // Released only after the record is written, since entry and image point into hints.
        g_variant_unref(actions);
        g_variant_unref(hints);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else if (g_str_equal(method, "CloseNotification")) {
        guint32 id = 0;
        g_variant_get(parameters, "(u)", &id);
        record("\"call\":\"CloseNotification\",\"id\":" + std::to_string(id));
        // A null value replies with an empty tuple, which suits a method without out arguments.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (g_str_equal(method, "GetCapabilities")) {
        const char* caps[] = {"actions", "body", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "stand-in", "test", "1", "1.2"));
    }
}

void on_session_manager(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    // Cookies count up across all callers: the first Inhibit gets 100, the next 101. The number is
    // in the record too, so a later Uninhibit can be matched to its Inhibit.
    static guint32 next_cookie = 100;
    if (g_str_equal(method, "Inhibit")) {
        const char *app_id, *reason;
        guint32 xid, flags;
        g_variant_get(parameters, "(&su&su)", &app_id, &xid, &reason, &flags);
        const guint32 cookie = next_cookie++;
        record("\"call\":\"Inhibit\",\"via\":\"session-manager\",\"app_id\":" + quoted(app_id) +
               ",\"xid\":" + std::to_string(xid) + ",\"reason\":" + quoted(reason) + ",\"flags\":" +
               std::to_string(flags) + ",\"cookie\":" + std::to_string(cookie));
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", cookie));
    } else if (g_str_equal(method, "Uninhibit")) {
        guint32 cookie = 0;
        g_variant_get(parameters, "(u)", &cookie);
        record("\"call\":\"Uninhibit\",\"via\":\"session-manager\",\"cookie\":" + std::to_string(cookie));
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    }
}

// Close is the interface's only method, so the name isn't checked. Unregistering comes last
// because it leads to the free function given in on_portal, after which registration must not be
// touched.
void on_request(GDBusConnection* connection, const char*, const char* path, const char*, const char*, GVariant*,
                GDBusMethodInvocation* invocation, gpointer registration) {
    record("\"call\":\"Close\",\"via\":\"portal\",\"handle\":" + quoted(path));
    g_dbus_method_invocation_return_value(invocation, nullptr);
    g_dbus_connection_unregister_object(connection, *static_cast<guint*>(registration));
}

void on_portal(GDBusConnection* connection, const char*, const char*, const char*, const char*, GVariant* parameters,
               GDBusMethodInvocation* invocation, gpointer) {
    // Gives each request its own object path, ending in r1, r2 and so on, so several can be open
    // at once.
    static int next_request = 1;
    const char* window;
    guint32 flags;
    GVariant* options;
    g_variant_get(parameters, "(&su@a{sv})", &window, &flags, &options);
    const char* reason = "";
    g_variant_lookup(options, "reason", "&s", &reason);
    const std::string handle = "/org/freedesktop/portal/desktop/request/test/r" + std::to_string(next_request++);
    record("\"call\":\"Inhibit\",\"via\":\"portal\",\"window\":" + quoted(window) + ",\"reason\":" + quoted(reason) +
           ",\"flags\":" + std::to_string(flags) + ",\"handle\":" + quoted(handle.c_str()));
    g_variant_unref(options);
    // Parsed on the first call and shared by the request objects after that.
    static GDBusInterfaceInfo* request = interface_of(kRequestXml);
    static const GDBusInterfaceVTable vtable{on_request, nullptr, nullptr, {}};
    // The request object goes away when closed: its handler learns its registration here.
    auto* registration = new guint(0);
    *registration = g_dbus_connection_register_object(connection, handle.c_str(), request, &vtable, registration,
                                                      [](gpointer p) { delete static_cast<guint*>(p); }, nullptr);
    // The handle is sent once its object is registered, so a caller may close it as soon as the
    // reply arrives.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
}

// Runs once for each name granted, in whatever order the bus answers. With three services asked
// for, the first two calls print nothing and the third reports ready.
void on_name(GDBusConnection*, const char*, gpointer) {
    if (++names_owned == names_wanted) record("\"ready\":true");
}

// Also called when the name already has an owner. Exiting here gives the test a failure at once
// instead of a ready line that never comes.
void on_name_lost(GDBusConnection*, const char* name, gpointer) {
    std::fprintf(stderr, "desktop_services: cannot own %s\n", name);
    std::exit(1);
}

// Registers the object before asking for the name, so a client that sees the name appear finds the
// object behind it. The vtable is kept for the life of the process.
void own(const char* name, const char* path, const char* xml, GDBusInterfaceMethodCallFunc handler) {
    static std::vector<GDBusInterfaceVTable*> vtables;
    auto* vtable = new GDBusInterfaceVTable{handler, nullptr, nullptr, {}};
    vtables.push_back(vtable);
    GError* error = nullptr;
    if (!g_dbus_connection_register_object(bus, path, interface_of(xml), vtable, nullptr, nullptr, &error)) {
        std::fprintf(stderr, "desktop_services: %s\n", error->message);
        std::exit(1);
    }
    ++names_wanted;
    // Only starts the request; the outcome arrives later through on_name or on_name_lost. Without
    // DO_NOT_QUEUE, a name held by another program would leave this one waiting in line.
    g_bus_own_name_on_connection(bus, name, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_name, on_name_lost, nullptr,
                                 nullptr);
}

// Broadcasts, as no destination is given. The path and interface must stay the same as those main
// registers for notifications, because clients match signals on them. A floating parameters value
// is consumed by the call.
void emit(const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                  signal, parameters, nullptr);
}

// Handles one line a call; the return value decides whether the watch stays installed.
gboolean on_input(GIOChannel* channel, GIOCondition, gpointer) {
    gchar* line = nullptr;
    gsize length = 0;
    GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        g_main_loop_quit(loop);
        return G_SOURCE_REMOVE;
    }
    unsigned id = 0;
    // For "click 7" id becomes 7. Lines that don't match are dropped without a record.
    if (line && std::sscanf(line, "click %u", &id) == 1) {
        // Built from the id so that a test can predict it: notification 7 gets token-7. It goes
        // out before the action because a client needs the token in hand when it acts on the
        // click.
        const std::string token = "token-" + std::to_string(id);
        emit("ActivationToken", g_variant_new("(us)", id, token.c_str()));
        emit("ActionInvoked", g_variant_new("(us)", id, "default"));
        emit("NotificationClosed", g_variant_new("(uu)", id, 2u));
        // Signals are queued and written by GDBus's own thread. Flushing first means that they
        // have left this process by the time the clicked line is read.
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        record("\"clicked\":" + std::to_string(id));
    }
    g_free(line);
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    GError* error = nullptr;
    // A connection obtained this way ends the process when the bus closes it, so the program
    // doesn't outlive the test's bus.
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "desktop_services: %s\n", error->message);
        return 1;
    }
    // Services can come in any order. Naming one twice ends in the error exit of own(), since its
    // object path is already taken.
    for (int i = 1; i < argc; ++i) {
        const std::string service = argv[i];
        if (service == "notifications")
            own("org.freedesktop.Notifications", "/org/freedesktop/Notifications", kNotificationsXml, on_notifications);
        else if (service == "session-manager")
            own("org.gnome.SessionManager", "/org/gnome/SessionManager", kSessionManagerXml, on_session_manager);
        else if (service == "portal")
            own("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", kPortalXml, on_portal);
        else {
            std::fprintf(stderr, "usage: %s [notifications] [session-manager] [portal]\n", argv[0]);
            return 2;
        }
    }
    // With no services on_name never runs, so ready has to be reported here.
    if (names_wanted == 0) record("\"ready\":true");
    GIOChannel* input = g_io_channel_unix_new(0);
    // G_IO_HUP wakes on_input when the writer closes the pipe without sending more, which is how
    // the end of input is noticed.
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, nullptr);
    // Uses the default context, the one that the input watch and the bus callbacks are attached
    // to.
    loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
