/* The reference for bench/startup.sh: the least a GTK 3 + WebKitGTK 4.1 window needs to show
 * one static page. Same window size as the application, driven by WebKitWebDriver the same way
 * (--automation), so both are measured alike.
 *
 *   bare_view [--automation] PAGE.html
 */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static WebKitWebView* view;

static WebKitWebView* on_create_web_view(WebKitAutomationSession* session, gpointer data) {
    (void)session, (void)data;
    return view;
}

static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer data) {
    (void)context, (void)data;
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), NULL);
}

int main(int argc, char** argv) {
    gboolean automation = argc > 1 && strcmp(argv[1], "--automation") == 0;
    const char* page = argc > 1 + automation ? argv[1 + automation] : NULL;
    if (!page) {
        g_printerr("usage: bare_view [--automation] PAGE.html\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), NULL);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1000, 700);
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "is-controlled-by-automation", automation, NULL));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    GFile* file = g_file_new_for_commandline_arg(page);
    char* uri = g_file_get_uri(file);
    webkit_web_view_load_uri(view, uri);
    g_free(uri);
    g_object_unref(file);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
