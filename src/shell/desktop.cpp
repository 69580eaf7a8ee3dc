#include "shell/desktop.hpp"

#include <gdk/gdkx.h>

#include "shell/run_notice.hpp"

namespace parvula::shell {

namespace {

constexpr const char* kInhibitReason = "Compressing photos and videos";
constexpr auto kInhibitFlags =
    static_cast<GtkApplicationInhibitFlags>(GTK_APPLICATION_INHIBIT_LOGOUT | GTK_APPLICATION_INHIBIT_SUSPEND);
constexpr const char* kSessionManager = "org.gnome.SessionManager";
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kShowAction = "show-window";
// The notification of the last run: the next one takes its place.
constexpr const char* kNotificationId = "run-ended";

// Whether `name` has an owner on the bus now: GTK's own test, made once at its start, of
// whether it will ask the session manager.
bool has_owner(GDBusConnection* bus, const char* name) {
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

void close_portal_request(GDBusConnection* bus, const std::string& handle) {
    g_dbus_connection_call(bus, kPortal, handle.c_str(), "org.freedesktop.portal.Request", "Close", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

}  // namespace

DesktopSession::DesktopSession(const AppConfig& config, GtkApplication* app)
    : config_(config),
      app_(app),
      bus_(g_application_get_dbus_connection(G_APPLICATION(app))),
      session_manager_(has_owner(bus_, kSessionManager)),
      show_action_(g_simple_action_new(kShowAction, nullptr)) {
    g_signal_connect_swapped(show_action_, "activate",
                             G_CALLBACK(+[](DesktopSession* self) { self->bring_back(); }), this);
    g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(show_action_));
}

DesktopSession::~DesktopSession() {
    g_action_map_remove_action(G_ACTION_MAP(app_), kShowAction);
    g_signal_handlers_disconnect_by_data(show_action_, this);
    g_object_unref(show_action_);
}

void DesktopSession::run_started() {
    if (runs_++ == 0) inhibit();
}

void DesktopSession::stop_requested() {
    if (runs_ > 0) stop_asked_ = true;
}

void DesktopSession::run_ended(bool ok, std::string counts) {
    if (runs_ > 0) --runs_;
    const bool stopped = stop_asked_;
    if (runs_ == 0) {
        stop_asked_ = false;
        uninhibit();
    }
    if (!window_ || gtk_window_is_active(window_)) return;
    RunNotice notice = run_notice(ok, std::move(counts), stopped);
    GNotification* notification = g_notification_new(notice.summary.c_str());
    if (!notice.body.empty()) g_notification_set_body(notification, notice.body.c_str());
    GIcon* icon = g_themed_icon_new(config_.identifier.c_str());
    g_notification_set_icon(notification, icon);
    g_object_unref(icon);
    g_notification_set_category(notification, "transfer.complete");
    g_notification_set_default_action(notification, (std::string("app.") + kShowAction).c_str());
    g_application_send_notification(G_APPLICATION(app_), kNotificationId, notification);
    g_object_unref(notification);
}

// GTK asks the session manager while it waits (a synchronous D-Bus call), which answers at
// once. Without one GTK 3 would ask the portal naming no window (an empty parent, as measured
// with GTK 3.24.38), so the portal is asked here, naming the window; a reply that comes after
// the runs ended is given back at once.
void DesktopSession::inhibit() {
    inhibit_wanted_ = true;
    if (session_manager_) {
        if (!inhibit_cookie_) inhibit_cookie_ = gtk_application_inhibit(app_, window_, kInhibitFlags, kInhibitReason);
        return;
    }
    if (bus_ && !portal_pending_ && portal_handle_.empty()) inhibit_through_portal();
}

void DesktopSession::uninhibit() {
    inhibit_wanted_ = false;
    if (inhibit_cookie_) gtk_application_uninhibit(app_, inhibit_cookie_);
    inhibit_cookie_ = 0;
    if (!portal_handle_.empty()) close_portal_request(bus_, portal_handle_);
    portal_handle_.clear();
}

void DesktopSession::inhibit_through_portal() {
    GdkWindow* gdk_window = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
    gchar* parent = gdk_window && GDK_IS_X11_WINDOW(gdk_window)
                        ? g_strdup_printf("x11:%lx", static_cast<gulong>(gdk_x11_window_get_xid(gdk_window)))
                        : g_strdup("");
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(kInhibitReason));
    portal_pending_ = true;
    g_dbus_connection_call(
        bus_, kPortal, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Inhibit", "Inhibit",
        g_variant_new("(sua{sv})", parent, static_cast<guint32>(kInhibitFlags), &options), G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* bus, GAsyncResult* result, gpointer data) {
            auto* self = static_cast<DesktopSession*>(data);
            self->portal_pending_ = false;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
            if (!reply) return;  // nobody to ask: the run goes on all the same
            const char* handle = nullptr;
            g_variant_get(reply, "(&o)", &handle);
            if (self->inhibit_wanted_) self->portal_handle_ = handle;
            else close_portal_request(G_DBUS_CONNECTION(bus), handle);
            g_variant_unref(reply);
        },
        this);
    g_free(parent);
}

// GTK hands the window the click's startup id before the action runs, when the desktop gave one.
void DesktopSession::bring_back() {
    if (window_) gtk_window_present(window_);
}

}  // namespace parvula::shell
