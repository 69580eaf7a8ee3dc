#include "shell/desktop.hpp"

#include <gdk/gdkx.h>

#include "shell/run_notice.hpp"

namespace parvula::shell {

namespace {

// Inhibit flags shared by the session manager and the portal: log out (1) and suspend (4).
constexpr guint32 kInhibitFlags = 1 | 4;
constexpr const char* kInhibitReason = "Compressing photos and videos";

constexpr const char* kSessionManager = "org.gnome.SessionManager";
constexpr const char* kSessionManagerPath = "/org/gnome/SessionManager";
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

guint32 x11_id(GtkWindow* window) {
    if (!window) return 0;
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return 0;
    return static_cast<guint32>(gdk_x11_window_get_xid(gdk_window));
}

// A call whose answer nobody waits for; a failure is dropped.
void call_and_forget(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                     const char* method, GVariant* parameters) {
    g_dbus_connection_call(bus, name, path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           nullptr, nullptr, nullptr);
}

// The reply, or null when the call failed.
GVariant* finish(GObject* bus, GAsyncResult* result) {
    GError* error = nullptr;
    GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (error) g_error_free(error);
    return value;
}

}  // namespace

DesktopSession::DesktopSession(const AppConfig& config, GDBusConnection* bus) : config_(config), bus_(bus) {}

void DesktopSession::run_started() {
    ++runs_;
    inhibit();
}

void DesktopSession::stop_requested() {
    if (runs_ > 0) stop_asked_ = true;
}

void DesktopSession::run_ended(bool ok, const std::string& answer_json) {
    if (runs_ > 0) --runs_;
    const bool stopped = stop_asked_;
    if (runs_ == 0) {
        stop_asked_ = false;
        uninhibit();
    }
    if (window_ && !gtk_window_is_active(window_)) {
        RunNotice notice = run_notice(ok, answer_json, stopped);
        notify(notice.summary, notice.body);
    }
}

// The GNOME session manager first (GNOME, and desktops that run its session), else the
// desktop portal. A reply that comes after the runs ended is given back at once.
void DesktopSession::inhibit() {
    inhibit_wanted_ = true;
    if (!bus_ || inhibit_pending_ || holder_ != Holder::none) return;
    inhibit_pending_ = true;
    g_dbus_connection_call(
        bus_, kSessionManager, kSessionManagerPath, kSessionManager, "Inhibit",
        g_variant_new("(susu)", config_.identifier.c_str(), x11_id(window_), kInhibitReason, kInhibitFlags),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
        [](GObject* bus, GAsyncResult* result, gpointer data) {
            auto* self = static_cast<DesktopSession*>(data);
            GVariant* reply = finish(bus, result);
            if (!reply) {
                self->inhibit_through_portal();
                return;
            }
            guint32 cookie = 0;
            g_variant_get(reply, "(u)", &cookie);
            g_variant_unref(reply);
            self->inhibit_pending_ = false;
            if (self->inhibit_wanted_) {
                self->holder_ = Holder::session_manager;
                self->cookie_ = cookie;
            } else {
                self->release(Holder::session_manager, cookie, "");
            }
        },
        this);
}

void DesktopSession::inhibit_through_portal() {
    const guint32 xid = x11_id(window_);
    gchar* parent = xid ? g_strdup_printf("x11:%x", xid) : g_strdup("");
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(kInhibitReason));
    g_dbus_connection_call(
        bus_, kPortal, kPortalPath, "org.freedesktop.portal.Inhibit", "Inhibit",
        g_variant_new("(sua{sv})", parent, kInhibitFlags, &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr,
        [](GObject* bus, GAsyncResult* result, gpointer data) {
            auto* self = static_cast<DesktopSession*>(data);
            self->inhibit_pending_ = false;
            GVariant* reply = finish(bus, result);
            if (!reply) return;  // nobody to ask: the run goes on all the same
            const char* handle = nullptr;
            g_variant_get(reply, "(&o)", &handle);
            if (self->inhibit_wanted_) {
                self->holder_ = Holder::portal;
                self->handle_ = handle;
            } else {
                self->release(Holder::portal, 0, handle);
            }
            g_variant_unref(reply);
        },
        this);
    g_free(parent);
}

void DesktopSession::uninhibit() {
    inhibit_wanted_ = false;
    if (holder_ == Holder::none) return;
    release(holder_, cookie_, handle_);
    holder_ = Holder::none;
    cookie_ = 0;
    handle_.clear();
}

void DesktopSession::release(Holder holder, std::uint32_t cookie, const std::string& handle) {
    if (holder == Holder::session_manager)
        call_and_forget(bus_, kSessionManager, kSessionManagerPath, kSessionManager, "Uninhibit",
                        g_variant_new("(u)", cookie));
    else if (holder == Holder::portal)
        call_and_forget(bus_, kPortal, handle.c_str(), "org.freedesktop.portal.Request", "Close", nullptr);
}

void DesktopSession::notify(const std::string& summary, const std::string& body) {
    if (!bus_) return;
    if (!notifications_subscription_) {
        notifications_subscription_ =
            g_dbus_connection_signal_subscribe(bus_, kNotifications, kNotifications, nullptr, kNotificationsPath,
                                               nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_notifications_signal, this, nullptr);
    }
    const char* actions[] = {"default", "Show", nullptr};
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(config_.identifier.c_str()));
    g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string("transfer.complete"));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
    g_dbus_connection_call(
        bus_, kNotifications, kNotificationsPath, kNotifications, "Notify",
        g_variant_new("(susss^asa{sv}i)", config_.product_name.c_str(), 0u, config_.identifier.c_str(),
                      summary.c_str(), body.c_str(), actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* bus, GAsyncResult* result, gpointer data) {
            auto* self = static_cast<DesktopSession*>(data);
            GVariant* reply = finish(bus, result);
            if (!reply) return;
            guint32 id = 0;
            g_variant_get(reply, "(u)", &id);
            g_variant_unref(reply);
            self->notifications_.insert(id);
        },
        this);
}

void DesktopSession::on_notifications_signal(GDBusConnection*, const char*, const char*, const char*,
                                             const char* signal, GVariant* parameters, gpointer data) {
    auto* self = static_cast<DesktopSession*>(data);
    guint32 id = 0;
    if (g_str_equal(signal, "ActivationToken") && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        const char* token = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &token);
        if (self->notifications_.contains(id)) self->activation_token_ = token;
    } else if (g_str_equal(signal, "ActionInvoked") && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        const char* action = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &action);
        if (self->notifications_.contains(id) && g_str_equal(action, "default")) {
            self->bring_back(self->activation_token_);
            self->activation_token_.clear();
        }
    } else if (g_str_equal(signal, "NotificationClosed") && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        g_variant_get(parameters, "(uu)", &id, nullptr);
        self->notifications_.erase(id);
    }
}

void DesktopSession::bring_back(const std::string& activation_token) {
    if (!window_) return;
    if (!activation_token.empty()) gtk_window_set_startup_id(window_, activation_token.c_str());
    gtk_window_present(window_);
}

}  // namespace parvula::shell
