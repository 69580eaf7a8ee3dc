// shell::run: one application instance a user (a second start raises the running window and
// hands it the files on its command line), which builds the web context, the bridge, the
// services and the main window, then runs the main loop until the window is gone.
#include <memory>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "app/registry.hpp"
#include "shell/automation.hpp"
#include "shell/bridge.hpp"
#include "shell/compat.hpp"
#include "shell/desktop.hpp"
#include "shell/main_loop.hpp"
#include "shell/run_notice.hpp"
#include "shell/scheme.hpp"
#include "shell/services.hpp"
#include "shell/shell.hpp"
#include "shell/window.hpp"

namespace parvula::shell {

namespace {

// Runs as the desktop hears of them. A run's end is told on the main thread before its answer
// goes to the page (which takes the same hop, after this one), with the counts of its results.
RunWatch desktop_watch(DesktopSession& desktop) {
    return {
        .started = [&desktop] { desktop.run_started(); },
        .ended =
            [&desktop](const Result<CompressionResults>& outcome) {
                on_main_loop([&desktop, ok = outcome.ok(), counts = outcome ? run_counts_text(*outcome) : std::string()] {
                    desktop.run_ended(ok, counts);
                });
            },
    };
}

// GFiles for absolute paths; free with free_files.
std::vector<GFile*> files_of(const std::vector<std::string>& paths) {
    std::vector<GFile*> files;
    for (const auto& p : paths) files.push_back(g_file_new_for_path(p.c_str()));
    return files;
}
void free_files(std::vector<GFile*>& files) {
    for (GFile* f : files) g_object_unref(f);
    files.clear();
}

}  // namespace

Result<void> run(const AppConfig& config, const RunOptions& options, Engine& engine) {
    if (!gtk_init_check(nullptr, nullptr)) return fail(Error::command("cannot open the display"));
    g_set_prgname("parvula");
    g_set_application_name(config.product_name.c_str());

    // One window serves one queue: a second start only raises the running window, and hands it
    // its files. A window driven by automation is a private instance.
    const auto flags = static_cast<GApplicationFlags>(
        (options.automation ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS) | G_APPLICATION_HANDLES_OPEN);
    GtkApplication* app = gtk_application_new(config.identifier.c_str(), flags);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(app), nullptr, &error)) {
        std::string message = error->message;
        g_error_free(error);
        return fail(Error::command("cannot register the application: " + message));
    }
    if (g_application_get_is_remote(G_APPLICATION(app))) {
        // Tells the running instance to show its window (with these files), and leaves.
        if (options.files.empty()) {
            g_application_run(G_APPLICATION(app), 0, nullptr);
        } else {
            auto files = files_of(options.files);
            g_application_open(G_APPLICATION(app), files.data(), static_cast<gint>(files.size()), "");
            free_files(files);
            if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app)))
                g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        }
        return {};
    }

    WebKitWebContext* context = webkit_web_context_get_default();
    // One local page that never navigates: no back-forward page cache, the smallest memory
    // caches.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_page_scheme(context);
    WebKitWebView* automation_view = nullptr;
    if (options.automation) allow_automation(context, config, &automation_view);

    DesktopSession desktop(config, app);
    const auto downloads = downloads_folder();
    FsScope scope(downloads);
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    CallRegistry calls;
    // A window driven by automation may be told the bridge's key, for tests of raw messages.
    const char* test_key = options.automation ? g_getenv("PARVULA_BRIDGE_KEY") : nullptr;
    Bridge bridge(
        manager,
        [&calls, &desktop](const std::string& name, const std::string& args, Responder respond) {
            if (name == "stop_compression") desktop.stop_requested();
            if (!calls.call(name, args, respond)) refuse(respond, command_not_found_text(name));
        },
        test_key ? test_key : "");
    ServiceContext services{config, bridge, scope, downloads};
    register_commands(calls, engine, bridge.app_handle(),
                      std::make_shared<const SettingsStore>(SettingsStore::from_environment()), desktop_watch(desktop));
    register_services(calls, services);
    hand_over_files(services, options.files);

    MainWindow window(config, context, manager, bridge, services, options.automation);
    g_object_unref(manager);
    automation_view = window.view();
    gtk_window_set_application(window.window(), app);
    desktop.set_window(window.window());
    g_signal_connect_swapped(window.window(), "destroy", G_CALLBACK(+[](DesktopSession* d) { d->set_window(nullptr); }),
                             &desktop);

    // The first activation shows the window and loads the page; later ones (another start,
    // a desktop that activates the application) bring it to the front.
    struct Activation {
        MainWindow* window;
        ServiceContext* services;
        bool shown = false;

        void show() {
            if (!window->window()) return;
            if (shown) {
                gtk_window_present(window->window());
                return;
            }
            shown = true;
            window->show_and_load();
        }
    } activation{&window, &services};
    g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication*, Activation* a) { a->show(); }), &activation);
    // Files from another start (the file manager's "Open with"): into the list, window to the front.
    g_signal_connect(app, "open", G_CALLBACK(+[](GApplication*, GFile** files, gint n, gchar*, Activation* a) {
                         std::vector<std::string> paths;
                         for (gint i = 0; i < n; ++i)
                             if (gchar* p = g_file_get_path(files[i])) {
                                 paths.emplace_back(p);
                                 g_free(p);
                             }
                         hand_over_files(*a->services, paths);
                         a->show();
                     }),
                     &activation);
    g_application_run(G_APPLICATION(app), 0, nullptr);
    return {};
}

}  // namespace parvula::shell
