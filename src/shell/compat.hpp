#pragma once
// GTK and WebKitGTK version quirks, kept in one place. The shell needs WebKitGTK 2.40 or
// later (4.1 API): script messages answered with a reply, and evaluate_javascript.
#include <gtk/gtk.h>
#include <string>
#include <webkit2/webkit2.h>

#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "WebKitGTK 2.40 or later is required (script message replies)"
#endif

namespace parvula::shell::compat {

// Runs a script in the page's main world and ignores its result.
inline void run_script(WebKitWebView* view, const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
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
