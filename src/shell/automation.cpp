/*
 * Two chained signal handlers share one state: when a session starts, the first tells it the
 * application's name and version and connects the second, which answers the session's requests for
 * a view.
 */
#include "shell/automation.hpp"

#include <cstdio>

namespace parvula::shell {

namespace {

struct AutomationState {
    const AppConfig* config;
    // Address of the caller's variable, which is still null when `run` passes it and is filled
    // once the main window exists.
    WebKitWebView** view;
};

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return *static_cast<AutomationState*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* state = static_cast<AutomationState*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, state->config->product_name.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    // Parts that don't parse keep their zero: "2.5" is reported as 2.5.0.
    std::sscanf(state->config->version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                        static_cast<guint64>(micro));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), state);
}

}  // namespace

// Only the addresses of `config` and `view` are kept, so both must outlive any session's signals.
void allow_automation(WebKitWebContext* context, const AppConfig& config, WebKitWebView** view) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    // Lives as long as the process: the context outlives every session.
    auto* state = new AutomationState{&config, view};
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), state);
}

}  // namespace parvula::shell
