// The services' table: each name the page may call, the struct its arguments are read into,
// and the function that answers it.
#include "shell/services.hpp"

#include <utility>

#include "shell/bridge.hpp"
#include "shell/service_support.hpp"

namespace parvula::shell {

using namespace detail;

namespace detail {

void from_args(ArgReader& in, OpenDialogArgs& out) {
    in.flag("directory", out.directory);
    in.flag("multiple", out.multiple);
    in.path("defaultPath", out.default_path);
    in.text("title", out.title);
}
void from_args(ArgReader& in, PathArgs& out) { in.path("path", out.path); }
void from_args(ArgReader& in, MkdirArgs& out) {
    in.path("path", out.path);
    in.flag("recursive", out.recursive);
}
void from_args(ArgReader& in, UrlArgs& out) { in.text("url", out.url); }
void from_args(ArgReader& in, PartsArgs& out) { in.paths("parts", out.parts); }
void from_args(ArgReader& in, EventArgs& out) { in.text("event", out.event); }

}  // namespace detail

namespace {

void download_dir(ServiceContext& ctx, const std::string&, NoArgs, Responder& respond) {
    answer(respond, ctx.downloads.string());
}

// Where file runs go unless the user chose elsewhere: the product's folder in Downloads, made
// (with its parents) when missing. One call, so that the page does not piece it together.
void default_output_folder(ServiceContext& ctx, const std::string& name, NoArgs, Responder& respond) {
    // Normalised as text, without touching the disk; the string the scope checks is the one the
    // page gets back.
    const auto folder = (ctx.downloads / ctx.config.product_name).lexically_normal().string();
    auto resolved = ctx.scope.open(folder);
    if (!resolved) return refuse(respond, not_allowed(name, folder));
    // Reached only once the scope has let the path through. An existing folder is left as it is,
    // and a failed creation is refused with its own error.
    if (!resolved->exists())
        if (auto made = resolved->make_folder(/*recursive=*/true); !made) return refuse(respond, made.error().text());
    answer(respond, folder);
}

void join_path(ServiceContext&, const std::string&, PartsArgs a, Responder& respond) {
    std::filesystem::path joined;
    // An absolute part replaces what came before it: "/a" and "b" give "/a/b", but "/a" and "/b"
    // give "/b". No parts give an empty answer.
    for (const auto& part : a.parts) joined /= part;
    auto text = joined.lexically_normal().string();
    // Normalising keeps a trailing slash, so "/a/b/" is cut to "/a/b" here; the length check keeps
    // the root "/" whole.
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    answer(respond, text);
}

void opened_files(ServiceContext& ctx, const std::string&, NoArgs, Responder& respond) {
    // Takes the list and leaves an empty one behind, so a path is handed out once and a second
    // call gets an empty list.
    answer(respond, std::exchange(ctx.opened_files, {}));
}

void listen(ServiceContext& ctx, const std::string&, EventArgs a, Responder& respond) {
    // hand_over_files and the window's close guard ask the bridge for listeners. Paths already
    // waiting in opened_files are not sent from here; the page still has to take them with
    // window.openedFiles.
    ctx.bridge.listened(a.event);
    answer(respond, nullptr);
}

void unlisten(ServiceContext& ctx, const std::string&, EventArgs a, Responder& respond) {
    ctx.bridge.unlistened(a.event);
    answer(respond, nullptr);
}

}  // namespace

void register_services(CallRegistry& calls, ServiceContext& ctx) {
    auto add = [&]<class Args>(std::string name, ServiceFn<Args> fn) {
        // Args is deduced from the function's signature. The handler keeps a reference to ctx,
        // which must outlive the registry's calls, and its own copy of the name for the service
        // function.
        calls.add<Args>(CallKind::service, name, [&ctx, name, fn](Args args, Responder respond) {
            fn(ctx, name, std::move(args), respond);
        });
    };
    add("dialog.open", open_dialog);
    add("dialog.confirm", confirm_dialog);
    add("dialog.ask", ask_dialog);
    add("dialog.message", message_dialog);
    add("fs.exists", fs_exists);
    add("fs.metadata", fs_metadata);
    add("fs.mkdir", fs_mkdir);
    add("path.downloadDir", download_dir);
    add("path.defaultOutputFolder", default_output_folder);
    add("path.join", join_path);
    add("opener.openUrl", open_url);
    add("shell.open", open_url);
    add("opener.reveal", reveal);
    for (auto [name, operation] : kWindowOperations)
        calls.add<NoArgs>(CallKind::service, std::string(name), [&ctx, operation](NoArgs, Responder respond) {
            window_operation(ctx, operation, respond);
        });
    add("window.openedFiles", opened_files);
    add("event.listen", listen);
    add("event.unlisten", unlisten);
    // These prefixes cover every name added above; a service under a new prefix needs its prefix
    // here too.
    for (const char* prefix : {"dialog.", "fs.", "path.", "opener.", "shell.", "window.", "event."})
        calls.refuse_others(prefix);
}

void hand_over_files(ServiceContext& ctx, const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    for (const auto& p : paths) {
        std::error_code ec;
        // With the error code this does not throw: a path that is missing or cannot be examined
        // counts as no folder and gets the file grant. Grants come before the paths go out, so the
        // page can use them at once.
        if (std::filesystem::is_directory(p, ec)) ctx.scope.grant_tree(p);
        else ctx.scope.grant_file(p);
    }
    if (ctx.bridge.has_listener(kOpenFilesEvent)) {
        // File names may hold bytes that are not UTF-8, on which a strict dump would throw; they
        // are replaced instead.
        ctx.bridge.emit(kOpenFilesEvent, nlohmann::json{{"paths", paths}}.dump(-1, ' ', false,
                                                                          nlohmann::json::error_handler_t::replace));
        return;
    }
    ctx.opened_files.insert(ctx.opened_files.end(), paths.begin(), paths.end());
}

std::filesystem::path downloads_folder() {
    // GLib gives null when no such folder is configured; an empty value falls through to the home
    // folder as well.
    if (const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); xdg && *xdg) return xdg;
    return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

}  // namespace parvula::shell
