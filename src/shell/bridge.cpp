#include "shell/bridge.hpp"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <random>
#include <system_error>

#include <nlohmann/json.hpp>

#include "assets/assets.hpp"
#include "engine/os/log.hpp"
#include "shell/main_loop.hpp"
#include "shell/page_call.hpp"
#include "shell/scheme.hpp"

namespace parvula::shell {

namespace {

constexpr const char* kHandlerName = "parvula";

// A reply kept until its answer is ready; answered and released on the main thread.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    std::atomic<bool> answered{false};
    ~PendingReply() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
};

void send_reply(PendingReply& pending, const std::string& text) {
    JSCValue* value = jsc_value_new_string(pending.context, text.c_str());
    webkit_script_message_reply_return_value(pending.reply, value);
    g_object_unref(value);
}

std::string failure_json(std::string_view text) { return nlohmann::json(text).dump(); }

// A key of 128 random bits, as hex: what proves that a message comes from the page script.
std::string make_key() {
    std::random_device random;
    std::string key;
    constexpr const char* kHex = "0123456789abcdef";
    for (int i = 0; i < 4; ++i) {
        auto word = static_cast<std::uint32_t>(random());
        for (int b = 0; b < 8; ++b, word >>= 4) key += kHex[word & 0xf];
    }
    return key;
}

// The page script (ui/page-script/) with this process's key in place of its placeholder. It
// defines window.parvula before any page script runs, in the top document of the page's own
// origin only; the key lives in its closure alone, so frames and other documents, which can
// reach the message handler but not the closure, post without it and are refused.
std::string page_script(const std::string& key) {
    auto script = assets::decompress(assets::page_script());
    if (!script) {
        log_line(LogStream::err, "bridge: the embedded page script is damaged; the page gets no bridge");
        return {};
    }
    constexpr std::string_view kMarker = "@KEY@";
    for (auto at = script->find(kMarker); at != std::string::npos; at = script->find(kMarker, at + key.size()))
        script->replace(at, kMarker.size(), key);
    return *script;
}

// Answers a refused message at once, running nothing.
void refuse_message(JSCValue* message, WebKitScriptMessageReply* reply) {
    JSCValue* value =
        jsc_value_new_string(jsc_value_get_context(message), R"({"ok":false,"value":"refused"})");
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

// Events wait at most this long to be sent with those that follow them: about one frame.
constexpr guint kEventBatchMs = 16;
// Events in one batch at most, so that the page reads each batch in a few milliseconds.
constexpr std::size_t kMaxBatch = 1000;

}  // namespace

// The bridge as seen from other threads: the events waiting to be sent, and the bridge while
// it lives. Events are sent in batches, one call a batch with the batch's JSON text as its
// argument (no script text to compile), and a batch waits until the page has delivered the
// one before it: a flood of events costs the page one call a frame, not one script an event,
// and a busy page gets bigger batches here instead of a backlog there. The page delivers each
// batch in slices of a few milliseconds, so it keeps answering meanwhile.
struct Bridge::Target {
    Bridge* bridge = nullptr;  // read and cleared on the main thread only

    std::mutex m;
    std::deque<std::pair<std::string, std::string>> queued;  // event, payload JSON; guarded by m
    bool scheduled = false;  // a send is on its way for what is queued, guarded by m
    int in_flight = 0;            // main thread: batches the page has not delivered yet
    bool send_when_done = false;  // main thread: send once the batches in flight are done
    unsigned page = 0;            // main thread: counts page loads; older batches are forgotten

    // Any thread.
    static void enqueue(const std::shared_ptr<Target>& t, std::string_view event, std::string_view payload_json) {
        std::pair<std::string, std::string> item(event, payload_json);
        std::lock_guard l(t->m);
        t->queued.push_back(std::move(item));
        if (t->scheduled) return;
        t->scheduled = true;
        GSource* source = g_timeout_source_new(kEventBatchMs);
        g_source_set_callback(
            source,
            [](gpointer d) {
                auto& target = *static_cast<std::shared_ptr<Target>*>(d);
                if (target->in_flight > 0) target->send_when_done = true;
                else send(target);
                return static_cast<gboolean>(G_SOURCE_REMOVE);
            },
            new std::shared_ptr<Target>(t), [](gpointer d) { delete static_cast<std::shared_ptr<Target>*>(d); });
        g_source_attach(source, nullptr);
        g_source_unref(source);
    }

    // Main thread: sends what is queued now as one call, at most kMaxBatch events unless
    // `everything` (before an answer, which must come after them); the rest follows when the
    // page has delivered this batch.
    static void send(const std::shared_ptr<Target>& t, bool everything = false) {
        std::string batch;
        {
            std::lock_guard l(t->m);
            std::size_t n = everything ? t->queued.size() : std::min(t->queued.size(), kMaxBatch);
            // Runs of one event: [[event, [payload, …]], …].
            const std::string* event = nullptr;
            std::string last_event;
            for (std::size_t i = 0; i < n; ++i) {
                auto& [name, payload] = t->queued.front();
                if (!event || name != *event) {
                    if (event) batch += "]],";
                    batch += '[';
                    batch += failure_json(name);
                    batch += ",[";
                    last_event = std::move(name);
                    event = &last_event;
                } else {
                    batch += ',';
                }
                batch += payload;
                t->queued.pop_front();
            }
            if (event) batch += "]]";
            t->scheduled = !t->queued.empty();
            t->send_when_done = t->scheduled;
        }
        if (batch.empty() || !t->bridge || !t->bridge->view_) return;

        ++t->in_flight;
        compat::call_page_function(t->bridge->view_,
                                   "return window.__parvulaEmitBatch ? window.__parvulaEmitBatch(batch) : null;",
                                   "batch", "[" + batch + "]", [t, page = t->page] {
                                       if (page != t->page) return;
                                       --t->in_flight;
                                       if (t->in_flight == 0 && t->send_when_done) send(t);
                                   });
    }
};

namespace {

// The responder handed to services and the dispatcher. Whatever thread calls it, the reply
// object is touched (and finally released) only on the main thread, and never once the main
// loop has ended. Events sent before the answer reach the page before it.
Responder make_responder(WebKitScriptMessageReply* reply, JSCContext* context,
                         std::shared_ptr<Bridge::Target> target) {
    // The last holder may be a worker thread; release on the main thread.
    auto release = [](PendingReply* p) { on_main_loop([p] { delete p; }); };
    auto pending = std::shared_ptr<PendingReply>(
        new PendingReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))}, release);
    return [pending, target = std::move(target)](bool ok, std::string value_json) {
        if (pending->answered.exchange(true)) return;
        auto text = std::string("{\"ok\":") + (ok ? "true" : "false") + ",\"value\":" + value_json + "}";
        on_main_loop([pending, target, text = std::move(text)] {
            Bridge::Target::send(target, /*everything=*/true);
            send_reply(*pending, text);
        });
    };
}

class WindowAppHandle final : public AppHandle {
public:
    explicit WindowAppHandle(std::shared_ptr<Bridge::Target> target) : target_(std::move(target)) {}

    Result<std::filesystem::path> resolve_resource(std::string_view relative) const override {
        auto dir = executable_dir();
        if (!dir) return fail(dir.error());
        return *dir / std::filesystem::path(relative);
    }

    Result<void> emit(std::string_view event, const nlohmann::ordered_json& payload) const override {
        std::string text;
        try {
            text = payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        } catch (const std::exception& e) {
            return fail(Error::command(e.what()));
        }
        Bridge::Target::enqueue(target_, event, text);
        return {};
    }

private:
    std::shared_ptr<Bridge::Target> target_;
};

}  // namespace

Bridge::Bridge(WebKitUserContentManager* manager, CallHandler on_call, std::string key)
    : manager_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(manager))),
      on_call_(std::move(on_call)),
      target_(std::make_shared<Target>()),
      key_(std::move(key)) {
    if (key_.size() != 32 || key_.find_first_not_of("0123456789abcdef") != std::string::npos) key_ = make_key();
    target_->bridge = this;
    handle_ = std::make_shared<WindowAppHandle>(target_);
    // Only the top frame, and only the page's own documents: not about:blank or others there.
    std::string own_pages = std::string(kPageOrigin) + "/*";
    const gchar* allowed[] = {own_pages.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(page_script(key_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(manager_, script);
    webkit_user_script_unref(script);
    std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
    message_signal_ = g_signal_connect(manager_, signal.c_str(), G_CALLBACK(on_message), this);
    compat::register_reply_handler(manager_, kHandlerName);
}

Bridge::~Bridge() {
    target_->bridge = nullptr;
    g_signal_handler_disconnect(manager_, message_signal_);
    g_object_unref(manager_);
}

void Bridge::attach(WebKitWebView* view) { view_ = view; }

void Bridge::page_reset() {
    listened_.clear();
    // Batches sent to the old page will not be answered by the new one.
    ++target_->page;
    target_->in_flight = 0;
    if (target_->send_when_done) Target::send(target_);
}

void Bridge::emit(std::string_view event, std::string_view payload_json) {
    if (!view_) return;
    Target::enqueue(target_, event, payload_json);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer self) {
    auto* bridge = static_cast<Bridge*>(self);
    // As bytes: the text's length, not its first NUL, ends it.
    GBytes* raw = jsc_value_is_string(message) ? jsc_value_to_string_as_bytes(message) : nullptr;
    gsize size = 0;
    const auto* data = raw ? static_cast<const char*>(g_bytes_get_data(raw, &size)) : nullptr;
    std::string_view text = data ? std::string_view(data, size) : std::string_view();
    // The handler answers every frame and document of the view: only the page script of the
    // page's own top document holds the key, and the view must still show that page.
    const char* shown = bridge->view_ ? webkit_web_view_get_uri(bridge->view_) : nullptr;
    std::string own_pages = std::string(kPageOrigin) + "/";
    const char* refused = nullptr;
    if (!raw || !text.starts_with(bridge->key_)) refused = "a frame or script without the page's key";
    else if (!shown || !g_str_has_prefix(shown, own_pages.c_str())) refused = "a document that is not the page";
    if (refused) {
        if (raw) g_bytes_unref(raw);
        if (bridge->refusals_logged_.insert(refused).second)
            log_line(LogStream::err, std::string("bridge: refused a message from ") + refused +
                                         " (further ones are refused silently)");
        refuse_message(message, reply);
        return TRUE;
    }
    text.remove_prefix(bridge->key_.size());
    Responder respond = make_responder(reply, jsc_value_get_context(message), bridge->target_);
    auto call = read_page_call(text);
    g_bytes_unref(raw);
    if (!call) {
        respond(false, failure_json(call.error().text()));
        return TRUE;
    }
    bridge->on_call_(call->name, call->args_json, std::move(respond));
    return TRUE;
}

Result<std::filesystem::path> executable_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(Error::command("cannot locate the executable: " + ec.message()));
    return exe.parent_path();
}

}  // namespace parvula::shell
