// window.*: queries, toggling maximised, and destroying the window. No other change to the
// window is open to the page.
#include "shell/service_support.hpp"

namespace parvula::shell::detail {

namespace {

nlohmann::json size_json(int width, int height) { return {{"width", width}, {"height", height}}; }

bool has_state(GtkWindow* window, GdkWindowState flag) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    return gdk && (gdk_window_get_state(gdk) & flag);
}

}  // namespace

const std::vector<std::string_view> kWindowOperations = {
    "window.title",        "window.label",      "window.innerSize",   "window.outerSize",
    "window.scaleFactor",  "window.isMaximized", "window.isMinimized", "window.isFullscreen",
    "window.isFocused",    "window.isVisible",  "window.isResizable", "window.isDecorated",
    "window.toggleMaximize", "window.destroy"};

void window_operation(ServiceContext& ctx, const std::string& name, NoArgs, Responder& respond) {
    const std::string_view op = std::string_view(name).substr(std::string_view("window.").size());
    GtkWindow* w = ctx.window;
    if (!w) return refuse(respond, "the window is gone");
    if (op == "title") return answer(respond, gtk_window_get_title(w) ? gtk_window_get_title(w) : "");
    if (op == "label") return answer(respond, ctx.config.window.label);
    if (op == "innerSize") {
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(ctx.view), &a);
        return answer(respond, size_json(a.width, a.height));
    }
    if (op == "outerSize") {
        int width = 0, height = 0;
        gtk_window_get_size(w, &width, &height);
        return answer(respond, size_json(width, height));
    }
    if (op == "scaleFactor") return answer(respond, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
    if (op == "isMaximized") return answer(respond, static_cast<bool>(gtk_window_is_maximized(w)));
    if (op == "isMinimized") return answer(respond, has_state(w, GDK_WINDOW_STATE_ICONIFIED));
    if (op == "isFullscreen") return answer(respond, has_state(w, GDK_WINDOW_STATE_FULLSCREEN));
    if (op == "isFocused") return answer(respond, static_cast<bool>(gtk_window_is_active(w)));
    if (op == "isVisible") return answer(respond, static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w))));
    if (op == "isResizable") return answer(respond, static_cast<bool>(gtk_window_get_resizable(w)));
    if (op == "isDecorated") return answer(respond, static_cast<bool>(gtk_window_get_decorated(w)));
    if (op == "toggleMaximize") {
        if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
        else gtk_window_maximize(w);
        return answer(respond, nullptr);
    }
    if (op == "destroy") {
        answer(respond, nullptr);
        // After the answer is on its way; destroying the window ends the application.
        g_idle_add(
            [](gpointer data) {
                gtk_widget_destroy(GTK_WIDGET(data));
                g_object_unref(data);
                return static_cast<gboolean>(G_SOURCE_REMOVE);
            },
            g_object_ref(w));
        return;
    }
    refuse(respond, not_allowed(name));
}

}  // namespace parvula::shell::detail
