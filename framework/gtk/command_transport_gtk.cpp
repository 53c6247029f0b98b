/*
 * Carries the page's commands to handle_bridge_request over two routes and brings the answers
 * back. A POST to the endpoint scheme is unpacked into command, headers and body, and its answer
 * finishes that same request; a script message is parsed from its text, and its answer runs as a
 * script in the web view it came from. Both routes wrap their way back in a Responder that holds
 * what the answer needs, since it may come after the handler has returned. Both also keep a plain
 * pointer to the shared CommandTransports.
 */
#include "framework/gtk/command_transport_gtk.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "framework/app_manager.hpp"
#include "framework/command_bridge.hpp"
#include "framework/gobject_ptr.hpp"
#include "framework/page_scripts.hpp"
#include "framework/webview_handle.hpp"

namespace paldrix {
namespace {

std::string lower_case(std::string text) {
    // Taking each character as unsigned char keeps tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void finish_with_answer(WebKitURISchemeRequest* request, const HttpAnswer& answer) {
    // The body is copied to the heap because the stream may be read after this function returns,
    // when the caller's answer may be gone. The free function receives the vector itself, not its
    // data pointer, and runs when the last reference to the bytes goes.
    auto* body = new std::vector<std::uint8_t>(answer.body);
    GBytesPtr bytes(g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, body));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
    webkit_uri_scheme_response_set_status(response.get(), answer.status, nullptr);
    if (!answer.content_type.empty()) webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Replace sets a header instead of appending to it, so a repeated name ends up with its last
    // value alone.
    for (const auto& [name, value] : answer.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Fails the request at the level of the load, with no status or headers, unlike a rejected
// command, which still goes out through finish_with_answer. The error stays owned here and is
// freed on return.
void finish_with_error(WebKitURISchemeRequest* request, const char* message) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

std::vector<std::uint8_t> read_body(WebKitURISchemeRequest* request) {
    std::vector<std::uint8_t> body;
    GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
    // A request sent without a body has no stream and counts as an empty body.
    if (!stream) return body;
    // The body is already in this process; reading it does not wait on the network.
    std::array<std::uint8_t, 16384> buffer{};
    for (;;) {
        const gssize read = g_input_stream_read(stream.get(), buffer.data(), buffer.size(), nullptr, nullptr);
        if (read <= 0) break;
        // Only the bytes just read are appended, as a read may fill less than the whole buffer. A
        // body of 40000 bytes takes at least three reads.
        body.insert(body.end(), buffer.begin(), buffer.begin() + read);
    }
    return body;
}

// Header names are case-insensitive, so they are stored in lower case and the lookups in
// answer_post use lower-case keys. When a name repeats, emplace keeps its first value.
std::map<std::string, std::string> request_headers(WebKitURISchemeRequest* request) {
    std::map<std::string, std::string> headers;
    SoupMessageHeaders* soup = webkit_uri_scheme_request_get_http_headers(request);
    if (!soup) return headers;
    SoupMessageHeadersIter iterator;
    soup_message_headers_iter_init(&iterator, soup);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iterator, &name, &value)) headers.emplace(lower_case(name), value);
    return headers;
}

void answer_post(WebKitURISchemeRequest* request, CommandTransports& transports) {
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    const std::string command = command_from_endpoint_path(raw_path ? raw_path : "/");
    // The check for an empty setting comes first, so that an unset one does not match a request
    // whose command is empty.
    if (!transports.application.manager().endpoint_refuses_for_tests.empty() &&
        command == transports.application.manager().endpoint_refuses_for_tests) {
        return finish_with_error(request, "the command endpoint refuses this command in this test build");
    }
    std::map<std::string, std::string> headers = request_headers(request);
    // count comes before the index operator because indexing a missing name would insert an empty
    // entry, and this map is later passed on with the request.
    const std::string key = headers.count("paldrix-invoke-key") ? headers["paldrix-invoke-key"] : std::string();
    // A post that names no content type is read as JSON.
    const std::string content_type = headers.count("content-type") ? headers["content-type"] : std::string("application/json");

    // The request stays referenced until its one answer, which may come much later.
    auto held = std::make_shared<GObjectPtr<WebKitURISchemeRequest>>(GObjectPtr<WebKitURISchemeRequest>::ref(request));
    // The callback shares ownership of the held request, so the reference is released when the
    // last copy of the callback goes.
    Responder responder([held](CommandResponse response) { finish_with_answer(held->get(), http_answer(response)); }, command);

    Result<CommandPayload> payload = payload_from_body(content_type, read_body(request));
    // From here on failures are answered through the responder, so the page gets a normal command
    // error and not a failed load.
    if (!payload) return responder.reject(payload.error().message);
    // The lookup gives null for a web view the framework does not hold; that null is passed on to
    // the bridge.
    auto caller = transports.find_webview(webkit_uri_scheme_request_get_web_view(request));
    // The web view writes the Origin header itself; a page script cannot set it.
    std::string origin = headers.count("origin") ? headers["origin"] : std::string();
    // The headers are moved away here, which is why the key and the origin were copied out of them
    // beforehand.
    handle_bridge_request(transports.application,
                          BridgeRequest{command, key, std::move(payload.value()), std::move(headers), std::move(origin)}, std::move(caller),
                          responder);
}

void on_endpoint_request(WebKitURISchemeRequest* request, gpointer data) {
    auto& transports = *static_cast<CommandTransports*>(data);
    // GLib called in here: nothing may unwind past this frame, and the request is answered once.
    try {
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        const std::string verb = method ? method : "GET";
        // A cross-origin post with a custom header such as paldrix-invoke-key makes the web view
        // ask first with OPTIONS. That pre-flight carries no command, so it is answered without
        // reaching the bridge.
        if (verb == "OPTIONS") return finish_with_answer(request, preflight_answer());
        if (verb != "POST") {
            return finish_with_answer(request, http_answer(CommandResponse{false, std::string("the command endpoint takes POST only")}));
        }
        answer_post(request, transports);
    } catch (const std::exception& failure) {
        finish_with_error(request, failure.what());
    }
}

// What a web view's message handler needs: the shared transports and the web view it belongs to.
struct MessageHandlerContext {
    CommandTransports* transports;
    // Weak, because this context lives as long as the signal connection and must not keep the web
    // view alive through it.
    std::weak_ptr<WebviewHandle> webview;
};

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto& context = *static_cast<MessageHandlerContext*>(data);
    try {
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_string(value)) return;
        GCharPtr text(jsc_value_to_string(value));
        Result<MessageHandlerCall> parsed = parse_relayed_message(text.get());
        // Without valid callback ids there is no one to answer.
        if (!parsed) return;
        // Shared with the callback below, which needs the call's details after this function has
        // returned.
        auto call = std::make_shared<MessageHandlerCall>(std::move(parsed.value()));
        std::weak_ptr<WebviewHandle> webview = context.webview;
        Responder responder(
            [call, webview](CommandResponse response) {
                // If the web view has closed by the time the answer comes, the answer is dropped.
                if (auto target = webview.lock()) target->evaluate_script(answer_script(*call, response));
            },
            call->request.command);
        // Only the request is moved out of the call. The Responder was given the command name
        // before this, so the two statements must keep their order.
        handle_bridge_request(context.transports->application, std::move(call->request), context.webview.lock(), responder);
    } catch (const std::exception&) {
        // A message that cannot be handled has no answer path left; the page's call stays unanswered.
    }
}

}  // namespace

// Secure lets a secure page load from the scheme without it counting as mixed content;
// CORS-enabled lets the page, whose origin differs, send requests to it. The context keeps the
// address of transports and does not free it.
void register_command_endpoint(WebKitWebContext* context, CommandTransports& transports) {
    const std::string scheme(command_endpoint_scheme);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_endpoint_request, &transports, nullptr);
}

gulong connect_message_handler(WebKitUserContentManager* content, CommandTransports& transports,
                               std::weak_ptr<WebviewHandle> webview) {
    const std::string name(message_handler_name);
    const std::string world(message_relay_world);
    // The handler exists only in the relay's world, whose one script runs in the top frame: a frame
    // inside the page, or a page script, cannot post to it, and the relay reports the sender's origin.
    webkit_user_content_manager_register_script_message_handler_in_world(content, name.c_str(), world.c_str());
    // The relay script is built with the application's invoke key and injected at document start,
    // in the same world as the handler, since a handler registered in one world is not visible
    // from another.
    const std::string relay = message_relay_script(transports.application.manager().invoke_key);
    BoxedPtr<WebKitUserScript, webkit_user_script_unref> script(webkit_user_script_new_for_world(
        relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
    auto* context = new MessageHandlerContext{&transports, std::move(webview)};
    // The signal detail limits the callback to messages for this handler name. GLib owns the
    // context from here and deletes it when the connection ends, so the caller must not free it
    // and keeps only the returned id.
    return g_signal_connect_data(content, ("script-message-received::" + name).c_str(), G_CALLBACK(on_script_message), context,
                                 [](gpointer data, GClosure*) { delete static_cast<MessageHandlerContext*>(data); },
                                 GConnectFlags{});
}

}  // namespace paldrix
