// window.*: queries, toggling maximised, and destroying the window. No other change to the
// window is open to the page.
#include "shell/service_support.hpp"

namespace parvula::shell::detail {

namespace {

nlohmann::json size_json(int width, int height) { return {{"width", width}, {"height", height}}; }

bool has_state(GtkWindow* window, GdkWindowState flag) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    // A window that is not realised has no GdkWindow yet, and the state then reads as false.
    return gdk && (gdk_window_get_state(gdk) & flag);
}

void answer_destroy(ServiceContext&, GtkWindow* w, Responder& respond) {
    answer(respond, nullptr);
    // After the answer is on its way; destroying the window ends the application.
    g_idle_add(
        [](gpointer data) {
            // Destroying directly sends no delete-event, so the close guard does not ask the page
            // again. This is how the page closes the window after it has received a close request.
            gtk_widget_destroy(GTK_WIDGET(data));
            g_object_unref(data);
            // Runs once: the reference taken for the callback has just been given back, so the
            // pointer must not be used again. Until then that reference keeps the object valid
            // even if the window is closed in the meantime.
            return static_cast<gboolean>(G_SOURCE_REMOVE);
        },
        g_object_ref(w));
}

}  // namespace

// register_services makes each row a call of the page, so adding a row opens it to the page.
// Operations use their window unchecked because window_operation has ruled out null, and each one
// answers exactly once.
const std::vector<std::pair<std::string_view, WindowOperation>> kWindowOperations = {
    {"window.title",
     [](ServiceContext&, GtkWindow* w, Responder& r) { answer(r, gtk_window_get_title(w) ? gtk_window_get_title(w) : ""); }},
    {"window.label", [](ServiceContext& ctx, GtkWindow*, Responder& r) { answer(r, ctx.config.window.label); }},
    {"window.innerSize",
     [](ServiceContext& ctx, GtkWindow*, Responder& r) {
         // The area given to the web view, in logical pixels: at scale factor 2, a width of 1000
         // covers 2000 device pixels.
         GtkAllocation a;
         gtk_widget_get_allocation(GTK_WIDGET(ctx.view), &a);
         answer(r, size_json(a.width, a.height));
     }},
    {"window.outerSize",
     [](ServiceContext&, GtkWindow* w, Responder& r) {
         int width = 0, height = 0;
         gtk_window_get_size(w, &width, &height);
         answer(r, size_json(width, height));
     }},
    {"window.scaleFactor",
     [](ServiceContext&, GtkWindow* w, Responder& r) { answer(r, gtk_widget_get_scale_factor(GTK_WIDGET(w))); }},
    {"window.isMaximized",
     [](ServiceContext&, GtkWindow* w, Responder& r) { answer(r, static_cast<bool>(gtk_window_is_maximized(w))); }},
    {"window.isMinimized",
     [](ServiceContext&, GtkWindow* w, Responder& r) { answer(r, has_state(w, GDK_WINDOW_STATE_ICONIFIED)); }},
    {"window.isFullscreen",
     [](ServiceContext&, GtkWindow* w, Responder& r) { answer(r, has_state(w, GDK_WINDOW_STATE_FULLSCREEN)); }},
    {"window.isFocused",
     [](ServiceContext&, GtkWindow* w, Responder& r) { answer(r, static_cast<bool>(gtk_window_is_active(w))); }},
    {"window.isVisible",
     [](ServiceContext&, GtkWindow* w, Responder& r) {
         answer(r, static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w))));
     }},
    {"window.isResizable",
     [](ServiceContext&, GtkWindow* w, Responder& r) { answer(r, static_cast<bool>(gtk_window_get_resizable(w))); }},
    {"window.isDecorated",
     [](ServiceContext&, GtkWindow* w, Responder& r) { answer(r, static_cast<bool>(gtk_window_get_decorated(w))); }},
    {"window.toggleMaximize",
     [](ServiceContext&, GtkWindow* w, Responder& r) {
         // Both calls only ask the window manager, which may act later or not at all. The null
         // answer means the request was made; window.isMaximized tells the state.
         if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
         else gtk_window_maximize(w);
         answer(r, nullptr);
     }},
    {"window.destroy", answer_destroy},
};

void window_operation(ServiceContext& ctx, WindowOperation operation, Responder& respond) {
    // MainWindow::on_destroy clears the window and the view together, so this one check also
    // covers the operation that reads ctx.view.
    if (!ctx.window) return refuse(respond, "the window is gone");
    operation(ctx, ctx.window, respond);
}

}  // namespace parvula::shell::detail
