/*
 * Answers the page's requests from the assets embedded in the program. register_page_scheme hands
 * the scheme to WebKit with serve as its callback; serve decodes the path, looks the asset up,
 * decompresses it and passes the bytes to finish. Errors leave through finish too, so a 404 or 500
 * carries the same policy and cache headers as a page. Nothing is kept between requests.
 */
#include "shell/scheme.hpp"

#include <libsoup/soup.h>

#include <string>

#include "assets/assets.hpp"

namespace parvula::shell {

namespace {

// The page runs only its own files: no inline or evaluated script, no frames, no other origin.
// Styles set from script (element.style) are not inline style in this sense and need nothing.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; font-src 'self'; "
    "connect-src 'self'; media-src 'self' blob:; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-src 'none'; frame-ancestors 'none'";

void finish(WebKitURISchemeRequest* request, std::string body, const char* content_type, int status,
            const char* reason) {
    // The string moves to the heap because the stream may be read after this function returns. The
    // bytes point into it without a copy, and the free function deletes it when their last
    // reference goes.
    auto* text = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(text->data(), text->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, text);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
    // The MIME type the view acts on comes from the content type; the headers replace every
    // other header, so the full Content-Type goes there too.
    std::string_view type(content_type);
    // Cuts the parameters off: "text/plain; charset=utf-8" gives "text/plain", and a type without
    // a semicolon stays whole.
    webkit_uri_scheme_response_set_content_type(response, std::string(type.substr(0, type.find(';'))).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type);
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
    // The response takes ownership of the headers, so they are not released here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // These drop only the local references; WebKit holds its own for as long as it needs the
    // response and its stream.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    const gchar* raw_path = webkit_uri_scheme_request_get_path(request);
    // Unescaping turns "/a%20b" into "/a b". It gives null for a malformed escape or an escaped
    // NUL, and then the raw path is looked up instead.
    gchar* decoded = g_uri_unescape_string(raw_path ? raw_path : "/", nullptr);
    std::string path = decoded ? decoded : (raw_path ? raw_path : "/");
    g_free(decoded);
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');

    const assets::Asset* asset = assets::lookup(path);
    constexpr const char* kText = "text/plain; charset=utf-8";
    if (!asset) return finish(request, "The page is missing from this build.", kText, 404, "Not Found");
    auto body = assets::decompress(*asset);
    if (!body) return finish(request, "Damaged page asset.", kText, 500, "Internal Server Error");
    // The temporary string supplies the terminating NUL and lives until finish returns.
    finish(request, std::move(*body), std::string(asset->mime_type).c_str(), 200, "OK");
}

}  // namespace

void register_page_scheme(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, kScheme, serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    // Browsers load module scripts and fonts in CORS mode, which a custom scheme must be
    // registered for.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

std::string page_uri(const std::string& asset) { return std::string(kPageOrigin) + "/" + asset; }

}  // namespace parvula::shell
