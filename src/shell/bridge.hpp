#pragma once
// The page <-> back-end bridge: the `window.parvula` script (ui/page-script/, embedded)
// injected at document start, the message handler that turns page calls into calls of
// `on_call`, and event delivery to every listener in the page. Everything here runs on the main thread except `app_handle()`'s
// emit, which may be called from any thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "engine/app_handle.hpp"
#include "app/registry.hpp"
#include "shell/compat.hpp"

namespace parvula::shell {

// One page call: name, the JSON text of its arguments object, and the responder that answers
// it once, from any thread.
using CallHandler = std::function<void(const std::string& name, const std::string& args_json, Responder respond)>;

class Bridge {
public:
    // `key` is what proves a message comes from the page script: random when empty. Window
    // tests that post raw messages name it (32 lowercase hex digits), as only they know it.
    Bridge(WebKitUserContentManager* manager, CallHandler on_call, std::string key = {});
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // The view events go to; null detaches (the window is going away).
    void attach(WebKitWebView* view);

    // Delivers an event to every listener of that name; `payload_json` is JSON text.
    void emit(std::string_view event, std::string_view payload_json);

    // Listener bookkeeping, told by the page script when an event gains its first listener or
    // loses its last; forgotten when a new page loads.
    void listened(const std::string& event) { listened_.insert(event); }
    void unlistened(const std::string& event) { listened_.erase(event); }
    bool has_listener(const std::string& event) const { return listened_.contains(event); }
    void page_reset();

    // What the engine's commands see of the application: resource paths beside the
    // executable, and events sent from any thread through the main loop.
    std::shared_ptr<const AppHandle> app_handle() const { return handle_; }

    struct Target;  // the bridge as seen from other threads; cleared when it goes away

private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self);

    WebKitUserContentManager* manager_;
    CallHandler on_call_;
    WebKitWebView* view_ = nullptr;
    std::set<std::string, std::less<>> listened_;
    std::shared_ptr<Target> target_;
    std::shared_ptr<const AppHandle> handle_;
    std::string key_;  // this process's key, known to the page script alone
    std::set<std::string, std::less<>> refusals_logged_;  // kinds of refused messages already logged
    gulong message_signal_ = 0;
};

// The folder holding the running executable (via /proc/self/exe).
Result<std::filesystem::path> executable_dir();

}  // namespace parvula::shell
