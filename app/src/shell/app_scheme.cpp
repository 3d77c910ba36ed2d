/*
 * Answers the requests that web views make to the app's own scheme. register_app_scheme gives
 * WebKit the `serve` callback together with pointers to the asset table and the configuration. A
 * POST to the bridge address goes to the requesting view's bridge, a GET is answered from
 * serve_asset, and whatever fits neither ends in the same "Not found" error.
 */
#include "app/src/shell/app_scheme.h"

#include "app/src/shell/bridge_host.h"

#include <libsoup/soup.h>
#include <string>

namespace vesmar_app::shell {

namespace {

// Owns neither object; WebKit holds this struct as the callback's user data and frees it through
// the destroy function given at registration.
struct SchemeData {
    const AssetTable* table;
    const AppConfig* config;
};

void refuse(WebKitURISchemeRequest* request) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer user_data) {
    const auto* data = static_cast<const SchemeData*>(user_data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // Must come before the general check below, which refuses every method but GET. The address is
    // compared whole, so one with a query added does not reach the bridge.
    if (uri != nullptr && method != nullptr && std::string_view(method) == "POST" &&
        std::string_view(uri) == kBridgeBodyUri) {
        // Only a view with the bridge attached takes requests; the bridge checks the rest.
        BridgeHost* bridge = BridgeHost::of_view(webkit_uri_scheme_request_get_web_view(request));
        if (bridge == nullptr) {
            refuse(request);
            return;
        }
        // The bridge finishes the request, possibly after this function has returned; its answer
        // holds its own reference to the request until then.
        bridge->take_body(request);
        return;
    }
    // A request without a method is treated as a GET.
    if (uri == nullptr || !is_app_uri(uri) || path == nullptr ||
        (method != nullptr && std::string_view(method) != "GET")) {
        refuse(request);
        return;
    }
    auto served = serve_asset(*data->table, *data->config, path);
    if (!served) {
        refuse(request);
        return;
    }
    const auto size = static_cast<gssize>(served->body.size());
    // Copies the body: WebKit reads the stream after this function has returned, when `served` is
    // gone. Each unref below drops only our own reference, as the stream keeps the bytes and the
    // response keeps the stream.
    GBytes* bytes = g_bytes_new(served->body.data(), served->body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(served->status), "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : served->headers) {
        if (name == "Content-Type") {
            webkit_uri_scheme_response_set_content_type(response, value.c_str());
        }
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

} // namespace

bool is_app_uri(std::string_view uri) {
    return uri.starts_with(kAppOriginPrefix);
}

void register_app_scheme(WebKitWebContext* context, const AssetTable& table, const AppConfig& config) {
    // A string_view does not promise a closing null, which the C calls below need.
    const std::string scheme(kAppScheme);
    auto* data = new SchemeData{&table, &config};
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, data,
                                           [](gpointer p) { delete static_cast<SchemeData*>(p); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

} // namespace vesmar_app::shell
