// opener.* and shell.open: addresses go to the system's default handler (web, mail and
// telephone addresses only); reveal shows an item in the file manager.
#include <gio/gio.h>

#include <filesystem>

#include "shell/service_support.hpp"

namespace parvula::shell::detail {

namespace {

// Takes ownership of the error and frees it, so a caller must not read it afterwards. A null error
// still gives a text.
std::string take_error(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

// Answers before it returns, with GLib's text on failure and JSON null on success. The folder
// comes from the text of the path alone: "/a/b.txt" opens "/a".
void open_folder_of(const std::string& path, Responder& respond) {
    auto folder = std::filesystem::path(path).parent_path();
    GFile* file = g_file_new_for_path(folder.c_str());
    gchar* uri = g_file_get_uri(file);
    g_object_unref(file);
    GError* error = nullptr;
    bool ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    g_free(uri);
    if (!ok) return refuse(respond, take_error(error));
    answer(respond, nullptr);
}

// Keeps the path and the responder alive until the D-Bus call ends, which is after reveal_item has
// returned; on_show_items deletes it.
struct RevealRequest {
    std::string path;
    Responder respond;
};

void on_show_items(GObject* source, GAsyncResult* result, gpointer data) {
    auto* request = static_cast<RevealRequest*>(data);
    // A null reply stands for any failure of the call, the timeout included. The error is not
    // fetched, because the fallback needs only the path.
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (reply) {
        g_variant_unref(reply);
        answer(request->respond, nullptr);
    } else {
        open_folder_of(request->path, request->respond);
    }
    delete request;
}

// Selects the item through the file manager's D-Bus interface; without one, opens its folder.
void reveal_item(const FsScope& scope, const std::string& path, Responder& respond) {
    if (auto there = reveal_check(scope, path); !there) return refuse(respond, there.error().text());
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return open_folder_of(path, respond);
    GFile* file = g_file_new_for_path(path.c_str());
    gchar* uri = g_file_get_uri(file);
    g_object_unref(file);
    const gchar* uris[] = {uri, nullptr};
    // The variant copies the strings, so uri can be freed right after the call. The responder
    // moves into the request, so `respond` must not be used below this line; the answer comes from
    // on_show_items, at the latest after the 5000 ms timeout.
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_show_items,
                           new RevealRequest{path, std::move(respond)});
    g_free(uri);
    // The pending call holds its own reference to the connection.
    g_object_unref(bus);
}

}  // namespace

void open_url(ServiceContext& ctx, const std::string& name, UrlArgs a, Responder& respond) {
    if (!url_allowed(a.url, ctx.config.permissions.url_prefixes)) return refuse(respond, not_allowed(name, a.url));
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(a.url.c_str(), nullptr, &error)) return refuse(respond, take_error(error));
    answer(respond, nullptr);
}

void reveal(ServiceContext& ctx, const std::string& name, PathArgs a, Responder& respond) {
    // A trailing separator has to go before the fallback takes the parent: "/a/b/" becomes "/a/b",
    // whose parent is "/a", while the parent of "/a/b/" would be the item itself.
    auto normal = FsScope::normalise(a.path);
    if (!normal) return refuse(respond, not_allowed(name, a.path));
    reveal_item(ctx.scope, normal->string(), respond);
}

}  // namespace parvula::shell::detail
