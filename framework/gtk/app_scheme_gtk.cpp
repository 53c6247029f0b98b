#include "framework/gtk/app_scheme_gtk.hpp"

#include <string>
#include <vector>

#include "framework/app_origin.hpp"
#include "framework/asset_server.hpp"
#include "framework/gobject_ptr.hpp"

namespace paldrix {
namespace {

void finish_with_error(WebKitURISchemeRequest* request, const std::string& message) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

void answer(WebKitURISchemeRequest* request, const AssetTable& assets) {
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    Result<ServedAsset> served = serve_asset(assets, decoded_request_path(raw_path ? raw_path : "/"));
    if (!served) return finish_with_error(request, served.error().message);

    // The decoded bytes move to the heap and GLib frees them with the stream that reads them.
    auto* body = new std::vector<std::uint8_t>(std::move(served.value().body));
    GBytesPtr bytes(g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); },
                                               body));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), served.value().content_type.c_str());
    // The type also goes out as a header, so that the page sees it on fetched responses. No other
    // header is sent: in particular no content security policy.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", served.value().content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_app_scheme_request(WebKitURISchemeRequest* request, gpointer assets) {
    // GLib called in here: nothing may unwind past this frame, and the request is answered once.
    try {
        answer(request, *static_cast<const AssetTable*>(assets));
    } catch (const std::exception& failure) {
        finish_with_error(request, failure.what());
    }
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const AssetTable& assets) {
    const std::string scheme(app_scheme);
    // Secure, so that the page has local storage, IndexedDB and other secure-context features;
    // CORS-enabled, so that module scripts with crossorigin load from it.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_app_scheme_request,
                                           const_cast<AssetTable*>(&assets), nullptr);
}

}  // namespace paldrix
