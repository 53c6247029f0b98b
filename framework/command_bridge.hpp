#pragma once

// The command bridge: every call from a page arrives here, by either transport, and is answered exactly
// once. The transports (the command endpoint scheme and the script message handler) live with the window
// system; this file holds what they share and what can be tested without a web view.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/command.hpp"
#include "framework/result.hpp"
#include "framework/permission_types.hpp"

namespace paldrix {

class WebviewHandle;

// The second custom scheme: the page posts each call to "<scheme>://localhost/<encoded command>".
inline constexpr std::string_view command_endpoint_scheme = "paldrix-ipc";
inline constexpr std::string_view command_endpoint_base = "paldrix-ipc://localhost/";
// The script message handler that carries calls once the endpoint has failed.
inline constexpr std::string_view message_handler_name = "paldrixIpc";
inline constexpr std::string_view invalid_invoke_key_error = "Invalid invoke key";

// One call as either transport hands it over.
struct BridgeRequest {
    std::string command;
    std::string invoke_key;
    CommandPayload payload;
    std::map<std::string, std::string> headers;  // names in lower case
    // The origin of the document that sent the call, as the web view reports it (never as the page
    // claims it): the Origin header of the endpoint's request, or the relay's reading of it.
    std::string sender_origin;
};

// Checks the key, then the permission data for the caller, then runs the command's handler: a plug-in
// command, the application's own handler, or a named error. The responder is answered exactly once.
void handle_bridge_request(const AppHandle& application, BridgeRequest request, std::shared_ptr<WebviewHandle> caller,
                           Responder responder);

// The caller's context: local only when the document that sent the call has the app origin and the web
// view's main frame has committed to the application's own page. A frame inside the page, or any other
// document the main frame shows, is remote, whatever it knows.
permissions::ExecutionContext origin_of(std::string_view sender_origin, std::string_view committed_url);

// The command a request to the endpoint names: its path without the leading "/", URI escapes decoded
// (nothing when they do not decode).
std::string command_from_endpoint_path(std::string_view path);

// The payload of a posted body by its content type: bytes for an octet stream, else JSON (an empty body
// is an empty object).
Result<CommandPayload> payload_from_body(std::string_view content_type, std::vector<std::uint8_t> body);

// An answer as the command endpoint sends it.
struct HttpAnswer {
    unsigned status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};
HttpAnswer http_answer(const CommandResponse& response);
HttpAnswer preflight_answer();

// A call that arrived through the script message handler, with its two callback ids.
struct MessageHandlerCall {
    BridgeRequest request;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
};
// The bridge's message: command, callback ids, payload and headers.
Result<MessageHandlerCall> parse_message_handler_text(std::string_view text);
// What the message relay posts: {origin, invokeKey, message}, the message being the bridge's text.
Result<MessageHandlerCall> parse_relayed_message(std::string_view text);

// The script that hands an answer to the page's success or error callback; bytes become an array of numbers.
std::string answer_script(const MessageHandlerCall& call, const CommandResponse& response);

}  // namespace paldrix
