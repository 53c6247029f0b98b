/*
 * Turns page calls from two transports into one BridgeRequest, decides whether each may run and
 * who runs it, and encodes the answer for the way back. The endpoint side has
 * command_from_endpoint_path and payload_from_body going in and http_answer coming out; the
 * message handler side has parse_relayed_message and answer_script. In between,
 * handle_bridge_request tests the key, works out the caller's context and asks for a permission
 * decision before it looks up a handler. The message parsers check a member's type and range
 * before reading it and report a bad one as an Error.
 */
#include "framework/command_bridge.hpp"

#include <algorithm>
#include <cctype>
#include <exception>

#include "framework/app_manager.hpp"
#include "framework/app_origin.hpp"
#include "framework/gobject_ptr.hpp"
#include "framework/json_reader.hpp"
#include "framework/webview_handle.hpp"
#include "framework/permission_check.hpp"

namespace paldrix {
namespace {

std::string lower_case(std::string text) {
    // tolower is undefined for negative values other than EOF, so each character goes in as
    // unsigned.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool plugin_is_registered(AppManager& manager, std::string_view plugin) {
    return manager.with_plugins([&](const PluginStore& plugins) { return plugins.contains(plugin); });
}

void run_handler(const CommandHandler& handler, Invocation invocation) {
    // A handler's failure becomes the call's error, never an unwinding through the toolkit's frames.
    Responder responder = invocation.responder;
    try {
        // The invocation is moved away here, which is why the catch block answers through the
        // responder copied beforehand.
        handler(std::move(invocation));
    } catch (const std::exception& failure) {
        responder.reject(failure.what());
    }
}

void run_application_command(AppManager& manager, const BridgeRequest& request, const Responder& responder) {
    std::optional<CommandAnswer> answer;
    // An unset handler and a handler that gives no answer end the same way, as command not found.
    // An answer whose ok is false still counts as an answer and is passed on.
    if (manager.application_command_handler) answer = manager.application_command_handler(request.command, request.payload);
    if (!answer) return responder.reject(permissions::command_not_found_error(request.command));
    responder.answer(CommandResponse{answer->ok, std::move(answer->value)});
}

}  // namespace

namespace {

// The app origin's own page: the origin itself, then nothing or a path, query or fragment. The scheme may be
// written in any case; the host must be the origin's exactly, as the sender's origin is compared exactly.
bool is_app_origin_page(std::string_view url) {
    // The length test comes first because it keeps the substr and index calls below within the
    // url.
    if (url.size() < app_origin.size() || lower_case(std::string(url.substr(0, app_scheme.size()))) != app_scheme) return false;
    const std::size_t after_scheme = app_scheme.size();
    if (url.substr(after_scheme, app_origin.size() - after_scheme) != app_origin.substr(after_scheme)) return false;
    // The next character must end the host: a url that goes on with ":8080" or ".example" shares
    // the prefix but is another origin. Equal length is tested first, as there is then no next
    // character to read.
    return url.size() == app_origin.size() || std::string_view("/?#").find(url[app_origin.size()]) != std::string_view::npos;
}

}  // namespace

permissions::ExecutionContext origin_of(std::string_view sender_origin, std::string_view committed_url) {
    // Both tests are needed. A foreign frame inside the application's page fails the first, and a
    // frame with the app origin inside a foreign page fails the second.
    const bool local = sender_origin == app_origin && is_app_origin_page(committed_url);
    return local ? permissions::ExecutionContext::local : permissions::ExecutionContext::remote;
}

void handle_bridge_request(const AppHandle& application, BridgeRequest request, std::shared_ptr<WebviewHandle> caller,
                           Responder responder) {
    AppManager& manager = application.manager();
    // Tested before everything else, so a call with a wrong key gets the same answer whether or
    // not its web view or command exists.
    if (!invoke_key_matches(request.invoke_key, manager.invoke_key)) return responder.reject(std::string(invalid_invoke_key_error));
    if (!caller) return responder.reject("the calling web view is gone");

    const permissions::Caller who{caller->window_label(), caller->label(), origin_of(request.sender_origin, caller->current_url())};
    // Takes the place of absent permission data, so that such a call still goes through decide
    // instead of around it.
    static const permissions::ResolvedPermissionSet nothing_granted{true, {}, {}, {}};
    const permissions::Decision decision =
        permissions::decide(manager.permissions ? *manager.permissions : nothing_granted, request.command, who,
                            [&](std::string_view plugin) { return plugin_is_registered(manager, plugin); });

    // Only run_plugin continues past the switch, and decision.target is dereferenced only on that
    // path.
    switch (decision.verdict) {
        case permissions::Verdict::refused: return responder.reject(decision.error);
        case permissions::Verdict::run_application: return run_application_command(manager, request, responder);
        case permissions::Verdict::run_plugin: break;
    }

    // These are copies of their own, so they do not depend on request.command, which is moved away
    // below.
    const std::string plugin(decision.target->plugin);
    const std::string command_word(decision.target->command);
    // The handler is copied out of the store and run after with_plugins has returned, so it does
    // not run inside that callback.
    std::optional<CommandHandler> handler =
        manager.with_plugins([&](const PluginStore& plugins) { return plugins.command_handler(plugin, command_word); });
    if (!handler) return responder.reject(permissions::command_not_found_error(request.command));

    // Braced initialisers are evaluated from left to right, and each moved member of the request
    // is used only once here. The responder goes in as a copy.
    run_handler(*handler, Invocation{application, std::move(request.command), command_word, std::move(request.payload),
                                     std::move(request.headers), std::move(caller), decision.scope_ids, responder});
}

std::string command_from_endpoint_path(std::string_view path) {
    if (path.starts_with('/')) path.remove_prefix(1);
    const std::string escaped(path);
    // GLib returns null for a malformed escape, which becomes an empty command: "/a%20b" gives "a
    // b", while "/%zz" gives "". The copy above is needed because GLib expects a terminated string
    // and a view need not be one.
    GCharPtr unescaped(g_uri_unescape_string(escaped.c_str(), nullptr));
    return unescaped ? std::string(unescaped.get()) : std::string();
}

Result<CommandPayload> payload_from_body(std::string_view content_type, std::vector<std::uint8_t> body) {
    // Parameters after the first ";" are cut off and case is ignored, so
    // "Application/Octet-Stream; x=1" counts as bytes. With no ";" find gives npos and the whole
    // text is kept.
    const std::string type = lower_case(std::string(content_type.substr(0, content_type.find(';'))));
    // This comes before the empty test, so that an empty octet stream stays a payload of zero
    // bytes and does not turn into an empty object.
    if (type == "application/octet-stream") return CommandPayload(std::move(body));
    if (body.empty()) return CommandPayload(nlohmann::json::object());
    Result<nlohmann::json> value = read_outside_json({reinterpret_cast<const char*>(body.data()), body.size()}, "the body of the call");
    if (!value) return value.error();
    return CommandPayload(std::move(value).value());
}

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

void add_cors_headers(HttpAnswer& answer) {
    // Only the application's own origin may read answers: never a wildcard.
    answer.headers.emplace_back("Access-Control-Allow-Origin", std::string(app_origin));
    answer.headers.emplace_back("Access-Control-Expose-Headers", "Paldrix-Response");
}

}  // namespace

// The order of the branches matters, since the final two rely on the body being the JSON of a
// failed response. For example, the JSON text "no" is sent with its quotes as application/json
// when ok is true, but bare as text/plain when ok is false.
HttpAnswer http_answer(const CommandResponse& response) {
    HttpAnswer answer;
    if (const auto* json = std::get_if<nlohmann::json>(&response.body); json && response.ok) {
        answer.content_type = "application/json";
        // The replace handler swaps invalid UTF-8 for U+FFFD; under the default handler dump would
        // throw.
        answer.body = bytes_of(json->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    } else if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&response.body)) {
        answer.content_type = "application/octet-stream";
        answer.body = *bytes;
    } else if (const auto* text = std::get_if<std::string>(&response.body)) {
        answer.content_type = "text/plain";
        answer.body = bytes_of(*text);
    } else if (const auto& value = std::get<nlohmann::json>(response.body); value.is_string()) {
        answer.content_type = "text/plain";
        answer.body = bytes_of(value.get<std::string>());
    } else {
        // An error with its code reaches the page as the same value that the message handler delivers.
        answer.content_type = "application/json";
        answer.body = bytes_of(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    answer.headers.emplace_back("Content-Type", answer.content_type);
    // The status stays 200 for a failed command too, so this header is what tells the page success
    // from failure. It is readable across origins because add_cors_headers exposes it.
    answer.headers.emplace_back("Paldrix-Response", response.ok ? "ok" : "error");
    add_cors_headers(answer);
    return answer;
}

HttpAnswer preflight_answer() {
    HttpAnswer answer;
    answer.status = 204;
    add_cors_headers(answer);
    answer.headers.emplace_back("Access-Control-Allow-Methods", "POST");
    // A browser sends the real POST only if its non-simple headers are listed here, so a new
    // request header must be added to this list as well.
    answer.headers.emplace_back("Access-Control-Allow-Headers",
                                "Content-Type, Paldrix-Callback, Paldrix-Error, Paldrix-Invoke-Key, Paldrix-Channel-Id, path, options");
    return answer;
}

namespace {

Result<std::uint32_t> callback_id(const nlohmann::json& message, const char* key) {
    // The parser stores integers without a minus sign as unsigned, so -1 and 1.0 are both refused.
    // The range is tested at 64 bits before narrowing: 4294967295 passes, while 4294967296 would
    // otherwise become 0. contains must come first, because [] on a const object requires the key
    // to exist.
    if (!message.contains(key) || !message[key].is_number_unsigned() || message[key].get<std::uint64_t>() > UINT32_MAX) {
        return Error{std::string("the message has no valid `") + key + "` callback id"};
    }
    return message[key].get<std::uint32_t>();
}

Result<CommandPayload> message_payload(const nlohmann::json& message) {
    // The default applies only to an absent payload; an explicit null stays null.
    const nlohmann::json payload = message.value("payload", nlohmann::json::object());
    const auto content_type = message.find("contentType");
    if (content_type != message.end() && !content_type->is_string()) return Error{"the message's `contentType` is not a text"};
    // Unlike payload_from_body, this compares the whole content type as it stands, with case and
    // parameters. A byte call without a payload holds the default object and so fails the array
    // test below.
    if (content_type == message.end() || *content_type != "application/octet-stream") return CommandPayload(payload);
    if (!payload.is_array()) return Error{"a byte payload must be an array of numbers"};
    std::vector<std::uint8_t> bytes;
    bytes.reserve(payload.size());
    for (const auto& number : payload) {
        // One bad element refuses the whole message. Without the range test 256 would be narrowed
        // to 0.
        if (!number.is_number_unsigned() || number.get<std::uint64_t>() > 255) return Error{"a byte payload must be an array of numbers"};
        bytes.push_back(number.get<std::uint8_t>());
    }
    return CommandPayload(std::move(bytes));
}

}  // namespace

Result<MessageHandlerCall> parse_message_handler_text(std::string_view text) {
    Result<nlohmann::json> parsed = read_outside_json(text, "the message");
    if (!parsed) return parsed.error();
    const nlohmann::json& message = parsed.value();
    if (!message.is_object()) return Error{"the message is not a JSON object"};
    if (!message.contains("cmd") || !message["cmd"].is_string()) return Error{"the message names no command"};
    auto callback = callback_id(message, "callback");
    if (!callback) return callback.error();
    auto error = callback_id(message, "error");
    if (!error) return error.error();
    auto payload = message_payload(message);
    if (!payload) return payload.error();

    // The two empty initialisers at the ends of the request's list are not oversights to fill from
    // the message: the key and the sender's origin stay blank here, and parse_relayed_message sets
    // them from the outer object.
    MessageHandlerCall call{BridgeRequest{message["cmd"].get<std::string>(), {}, std::move(payload.value()), {}, {}},
                            callback.value(), error.value()};
    if (message.contains("headers") && message["headers"].is_object()) {
        for (const auto& [name, value] : message["headers"].items()) {
            // A header whose value is not a string is skipped without an error. emplace keeps the
            // first entry, so a later name that differs only in case does not replace it.
            if (value.is_string()) call.request.headers.emplace(lower_case(name), value.get<std::string>());
        }
    }
    return call;
}

Result<MessageHandlerCall> parse_relayed_message(std::string_view text) {
    Result<nlohmann::json> parsed = read_outside_json(text, "the relayed message");
    if (!parsed) return parsed.error();
    const nlohmann::json& relayed = parsed.value();
    const auto text_member = [&](const char* key) -> std::optional<std::string> {
        // Testing for an object inside the lambda means that a relayed array or number simply
        // yields no members and ends in the error below.
        if (!relayed.is_object() || !relayed.contains(key) || !relayed[key].is_string()) return std::nullopt;
        return relayed[key].get<std::string>();
    };
    auto origin = text_member("origin");
    auto key = text_member("invokeKey");
    auto message = text_member("message");
    if (!origin || !key || !message) return Error{"the relayed message lacks its origin, key or message"};
    auto call = parse_message_handler_text(*message);
    if (!call) return call.error();
    // Both values come from the relay's wrapper. Members with the same names inside the page's own
    // message are not read.
    call.value().request.invoke_key = std::move(*key);
    call.value().request.sender_origin = std::move(*origin);
    return call;
}

std::string answer_script(const MessageHandlerCall& call, const CommandResponse& response) {
    nlohmann::json value;
    if (const auto* json = std::get_if<nlohmann::json>(&response.body)) {
        value = *json;
    } else if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&response.body)) {
        value = *bytes;
    } else {
        value = std::get<std::string>(response.body);
    }
    // With callback 7 and error 8, a response whose ok is false is delivered to 8.
    return deliver_script(response.ok ? call.callback : call.error, value);
}

}  // namespace paldrix
