/*
 * Takes over the view's drag signals for files coming from other applications and turns them into
 * page events. The first motion asks for the file list, and on_data reports the enter when it
 * arrives; a drop asks again, and that reply grants access and reports the drop. A leave waits for
 * an idle callback, so that a drop right behind it can cancel it. The handlers share one
 * DropState, which is freed with the view.
 */
#include "shell/dnd.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace parvula::shell {

namespace {

// Holds references, so the bridge and the scope must outlive the handlers that use them.
struct DropState {
    Bridge& bridge;
    FsScope& scope;
    GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
    bool over = false;       // an external file drag is over the view
    bool dropping = false;   // its data was asked for to complete a drop
    int requests = 0;        // data requests of ours still unanswered
    guint pending_leave = 0; // GTK sends "drag-leave" just before "drag-drop": report it later
};

// The gate of the motion, leave and drop handlers: for text, or a drag begun inside this
// application, they step aside and WebKit's own handling goes on.
bool offers_files(DropState* s, GdkDragContext* context) {
    if (!compat::is_external_drag(context)) return false;
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == s->uri_list) return true;
    return false;
}

std::vector<std::string> paths_of(GtkSelectionData* data) {
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(data);
    for (gchar** u = uris; u && *u; ++u)
        if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
            paths.emplace_back(path);
            g_free(path);
        }
    g_strfreev(uris);
    return paths;
}

std::string paths_json(const std::vector<std::string>& paths) {
    // File names need not be valid UTF-8; `replace` substitutes the bad bytes, where the default
    // handler would throw inside a GTK callback.
    return nlohmann::json{{"paths", paths}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void cancel_pending_leave(DropState* s) {
    if (s->pending_leave) g_source_remove(s->pending_leave);
    s->pending_leave = 0;
}

void request_paths(DropState* s, GtkWidget* widget, GdkDragContext* context, guint time) {
    // Counted before asking, so that on_data recognises the reply as ours however soon it comes.
    ++s->requests;
    gtk_drag_get_data(widget, context, s->uri_list, time);
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    auto* s = static_cast<DropState*>(data);
    if (!offers_files(s, context)) return FALSE;
    // Motion proves the drag is still over the view, so a leave waiting to be reported no longer
    // holds.
    cancel_pending_leave(s);
    if (!s->over) {
        s->over = true;
        request_paths(s, widget, context, time);  // drag-enter is reported with the paths
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
    auto* s = static_cast<DropState*>(data);
    if (!offers_files(s, context)) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    if (!s->over || s->pending_leave) return;
    // The idle callback runs after the current emission, by which time a following "drag-drop" has
    // removed it.
    s->pending_leave = g_idle_add(
        [](gpointer d) {
            auto* st = static_cast<DropState*>(d);
            // Cleared because the source ends with this call; cancel_pending_leave must not remove
            // an id that is gone.
            st->pending_leave = 0;
            if (st->dropping || !st->over) return static_cast<gboolean>(G_SOURCE_REMOVE);
            st->over = false;
            st->bridge.emit("window:drag-leave", "null");
            return static_cast<gboolean>(G_SOURCE_REMOVE);
        },
        s);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    auto* s = static_cast<DropState*>(data);
    if (!offers_files(s, context)) return FALSE;
    cancel_pending_leave(s);
    s->dropping = true;
    request_paths(s, widget, context, time);
    return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
    auto* s = static_cast<DropState*>(data);
    if (s->requests == 0 || !compat::is_external_drag(context)) return;  // WebKit's own request
    --s->requests;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    auto paths = paths_of(selection);
    // If a drop comes before the enter's reply, two requests are open: the first reply completes
    // the drop, and the second finds both flags false and reports nothing.
    if (s->dropping) {
        s->dropping = false;
        s->over = false;
        // Dropped items become readable: a file as itself, a folder with everything below.
        for (const auto& p : paths) {
            std::error_code ec;
            if (std::filesystem::is_directory(p, ec)) s->scope.grant_tree(p);
            else s->scope.grant_file(p);
        }
        // Success, but with no deletion: the source application keeps its files.
        gtk_drag_finish(context, TRUE, FALSE, time);
        // Sent after the grants, so the page can read the paths as soon as it hears of them.
        s->bridge.emit("window:drag-drop", paths_json(paths));
    } else if (s->over) {
        // A reply arriving after the leave was reported is dropped, so no enter follows its own
        // leave.
        s->bridge.emit("window:drag-enter", paths_json(paths));
    }
}

}  // namespace

void install_drop_handler(WebKitWebView* view, Bridge& bridge, FsScope& scope) {
    auto* state = new DropState{bridge, scope};
    // Ties the state to the view. The waiting idle callback is removed first, as it would
    // otherwise run on freed memory.
    g_object_set_data_full(G_OBJECT(view), "parvula-drop-state", state, [](gpointer d) {
        auto* s = static_cast<DropState*>(d);
        cancel_pending_leave(s);
        delete s;
    });
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), state);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), state);
}

}  // namespace parvula::shell
