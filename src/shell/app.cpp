// shell::run: builds the web context, the bridge, the services and the main window, then runs
// the GTK main loop until the window is gone.
#include <memory>

#include "lib/dispatch.hpp"
#include "lib/worker_pool.hpp"
#include "shell/automation.hpp"
#include "shell/bridge.hpp"
#include "shell/compat.hpp"
#include "shell/scheme.hpp"
#include "shell/services.hpp"
#include "shell/shell.hpp"
#include "shell/window.hpp"

namespace parvula::shell {

namespace {

std::string not_found_json(const std::string& name) { return nlohmann::json(command_not_found_text(name)).dump(); }

}  // namespace

Result<void> run(const AppConfig& config, const RunOptions& options) {
    if (!gtk_init_check(nullptr, nullptr)) return fail(std::string("cannot open the display"));
    g_set_prgname("parvula");
    g_set_application_name(config.product_name.c_str());

    WebKitWebContext* context = webkit_web_context_get_default();
    register_page_scheme(context);
    WebKitWebView* automation_view = nullptr;
    if (options.automation) allow_automation(context, config, &automation_view);

    // Jobs may outlive the window: closing it quits without waiting for them.
    static WorkerPool* pool = new WorkerPool();

    const auto downloads = downloads_folder();
    FsScope scope(downloads);
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    std::unique_ptr<ServiceContext> services;
    Bridge bridge(manager, [&services](const std::string& name, const std::string& args, Responder respond) {
        if (handle_service(*services, name, args, respond)) return;
        if (dispatch(name, args, services->bridge.app_handle(), respond, *pool) == Dispatch::not_handled)
            respond(false, not_found_json(name));
    });
    services.reset(new ServiceContext{config, bridge, scope, downloads});

    MainWindow window(config, context, manager, bridge, *services, options.automation);
    g_object_unref(manager);
    automation_view = window.view();
    window.show_and_load();
    gtk_main();
    return {};
}

}  // namespace parvula::shell
