#include "shell/window.hpp"

#include <algorithm>
#include <string>

#include "assets/assets.hpp"
#include "shell/dnd.hpp"
#include "shell/scheme.hpp"
#include "shell/services.hpp"
#include "shell/service_support.hpp"
#include "shell/window_size.hpp"

namespace parvula::shell {

namespace {

constexpr const char* kCloseRequested = "window:close-requested";

// The page's own documents: its scheme and host. Not about:blank or about:srcdoc, which would
// keep the page's origin without its content; the page has no frames, so no frame needs them.
bool is_page_uri(const char* uri) { return uri && g_str_has_prefix(uri, (std::string(kPageOrigin) + "/").c_str()); }

// The view never leaves the page's own documents. A link to a web, mail or telephone address
// meant for a new window goes to the system's default handler instead.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* services = static_cast<ServiceContext*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (is_page_uri(uri)) webkit_policy_decision_use(decision);
            else webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            auto* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED && uri &&
                url_allowed(uri, services->config.permissions.url_prefixes)) {
                GError* error = nullptr;
                if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
                    g_printerr("cannot open %s: %s\n", uri, error->message);
                    g_error_free(error);
                }
            }
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            // Never turn a response into a download.
            if (webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision)))
                webkit_policy_decision_use(decision);
            else webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

// No window but the main one.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<Bridge*>(data)->page_reset();
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
    g_printerr("cannot load %s: %s\n", uri, error->message);
    return FALSE;
}

// window.close() from the page, or a WebDriver "close window": the window goes.
void on_view_close(WebKitWebView*, gpointer data) { gtk_widget_destroy(GTK_WIDGET(data)); }

// The window's icon in the sizes a desktop shows, drawn from the logo.
void set_icon_from_logo(GtkWindow* window) {
    const assets::Asset* logo = assets::find("/logo.png");
    if (!logo) return;
    auto png = assets::decompress(*logo);
    if (!png) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
            GList* icons = nullptr;
            for (int size : {16, 24, 32, 48, 64, 128, 256})
                icons = g_list_append(icons, gdk_pixbuf_scale_simple(pixbuf, size, size, GDK_INTERP_BILINEAR));
            gtk_window_set_icon_list(window, icons);
            g_list_free_full(icons, g_object_unref);
        }
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
}

// The monitor the window opens on (the primary one; else the first) and its area free of
// panels, in logical pixels at the current scale.
detail::Size work_area(GdkMonitor* monitor) {
    if (!monitor) return {};
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return {area.width, area.height};
}

GdkMonitor* opening_monitor() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return nullptr;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    return monitor ? monitor : gdk_display_get_monitor(display, 0);
}

}  // namespace

MainWindow::MainWindow(const AppConfig& config, WebKitWebContext* context, WebKitUserContentManager* manager,
                       Bridge& bridge, ServiceContext& services, bool controlled_by_automation)
    : config_(config), bridge_(bridge), services_(services) {
    const auto& wc = config.window;
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, wc.title.c_str());
    gtk_window_set_role(window_, wc.label.c_str());
    gtk_widget_set_name(GTK_WIDGET(window_), wc.label.c_str());
    gtk_window_set_resizable(window_, wc.resizable);
    // Never larger than the screen: at 200 % a 1000 x 700 window is 2000 x 1400 pixels. The
    // title bar is counted once the window manager has framed the window.
    const detail::Size first =
        detail::fit_window({wc.width, wc.height}, {wc.min_width, wc.min_height}, work_area(opening_monitor()));
    gtk_window_set_default_size(window_, first.width, first.height);
    g_signal_connect(window_, "map-event", G_CALLBACK(on_first_map), this);
    set_icon_from_logo(window_);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager,
                                         "is-controlled-by-automation", controlled_by_automation ? TRUE : FALSE,
                                         nullptr));
    // The page is drawn on the processor rather than through a GL compositor. Its screens are
    // text, lists and a few short animations, which the processor draws at full frame rate; the
    // compositor costs its GL stack in the web process (software GL where there is no graphics
    // card): measured under Xvfb, 78 MiB more memory and twice the web process's processor time
    // in the first seconds, while the splash screen moves.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The view's minimum is the window's minimum inner size.
    gtk_widget_set_size_request(GTK_WIDGET(view_), wc.min_width, wc.min_height);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), &services_);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), &bridge_);
    g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    g_signal_connect(view_, "close", G_CALLBACK(on_view_close), window_);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    if (wc.accept_file_drops) install_drop_handler(view_, bridge_, services_.scope);

    services_.window = window_;
    services_.view = view_;
    bridge_.attach(view_);
}

void MainWindow::show_and_load() {
    const std::string& page = config_.window.page;
    // The page's first route is "/", which serves index.html.
    webkit_web_view_load_uri(view_, page_uri(page == "index.html" ? "" : page).c_str());
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

// Once framed, the whole window (title bar too) fits the work area of its monitor, and lies in it.
gboolean MainWindow::on_first_map(GtkWidget* widget, GdkEvent*, gpointer self) {
    auto* w = static_cast<MainWindow*>(self);
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(&MainWindow::on_first_map), self);
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    if (!gdk_window) return FALSE;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window);
    if (!monitor) return FALSE;
    GdkRectangle area, frame;
    gdk_monitor_get_workarea(monitor, &area);
    gdk_window_get_frame_extents(gdk_window, &frame);
    int width = 0, height = 0;
    gtk_window_get_size(w->window_, &width, &height);
    const auto& wc = w->config_.window;
    const detail::Size fit = detail::fit_window({width, height}, {wc.min_width, wc.min_height},
                                                {area.width, area.height},
                                                {std::max(frame.width - width, 0), std::max(frame.height - height, 0)});
    if (fit.width != width || fit.height != height) gtk_window_resize(w->window_, fit.width, fit.height);
    const int frame_width = frame.width - width + fit.width, frame_height = frame.height - height + fit.height;
    const int x = std::clamp(frame.x, area.x, std::max(area.x, area.x + area.width - frame_width));
    const int y = std::clamp(frame.y, area.y, std::max(area.y, area.y + area.height - frame_height));
    if (x != frame.x || y != frame.y) gtk_window_move(w->window_, x, y);
    return FALSE;
}

// While the page listens for close requests, it decides: it closes with window.destroy.
gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<MainWindow*>(self);
    if (!w->bridge_.has_listener(kCloseRequested)) return FALSE;
    w->bridge_.emit(kCloseRequested, "null");
    return TRUE;
}

void MainWindow::on_destroy(GtkWidget* widget, gpointer self) {
    auto* w = static_cast<MainWindow*>(self);
    w->bridge_.attach(nullptr);
    w->services_.window = nullptr;
    w->services_.view = nullptr;
    w->window_ = nullptr;
    w->view_ = nullptr;
    // The application ends with its window.
    if (GtkApplication* app = gtk_window_get_application(GTK_WINDOW(widget))) g_application_quit(G_APPLICATION(app));
}

}  // namespace parvula::shell
