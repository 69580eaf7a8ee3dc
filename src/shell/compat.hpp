#pragma once
// GTK and WebKitGTK version quirks, kept in one place. The shell needs WebKitGTK 2.40 or
// later (4.1 API): script messages answered with a reply, and evaluate_javascript.
#include <gtk/gtk.h>
#include <functional>
#include <string>
#include <webkit2/webkit2.h>

#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "WebKitGTK 2.40 or later is required (script message replies)"
#endif

namespace parvula::shell::compat {

// Runs a script in the page's main world; `done` runs on the main thread once the page has
// run it (or could not), whatever its result.
inline void run_script(WebKitWebView* view, const std::string& script, std::function<void()> done) {
    webkit_web_view_evaluate_javascript(
        view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* finish = static_cast<std::function<void()>*>(data);
            GError* error = nullptr;
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error))
                g_object_unref(value);
            if (error) g_error_free(error);
            (*finish)();
            delete finish;
        },
        new std::function<void()>(std::move(done)));
}

// The main-world handler whose messages are answered through a WebKitScriptMessageReply; the
// signal to connect to is "script-message-with-reply-received::<name>".
inline bool register_reply_handler(WebKitUserContentManager* manager, const char* name) {
    return webkit_user_content_manager_register_script_message_handler_with_reply(manager, name, nullptr);
}

// GTK 3 places the dropped-on widget's own drags in gtk_drag_get_source_widget; drags from
// other applications have none.
inline bool is_external_drag(GdkDragContext* context) { return gtk_drag_get_source_widget(context) == nullptr; }

}  // namespace parvula::shell::compat
