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

// Calls `body` as an async function in the page's main world with one string argument
// named `name`; `done` runs on the main thread once the function has returned and any promise
// it returned has settled (or the call failed), whatever the result.
inline void call_page_function(WebKitWebView* view, const char* body, const char* name, const std::string& value,
                               std::function<void()> done) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, name, g_variant_new_take_string(g_strndup(value.data(), value.size())));
    webkit_web_view_call_async_javascript_function(
        view, body, -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* finish = static_cast<std::function<void()>*>(data);
            GError* error = nullptr;
            if (JSCValue* returned =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error))
                g_object_unref(returned);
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
