/*
 * Drives the command bridge without a real web view. Bridge builds an AppManager from the
 * program's own permission data and a few handlers, passes requests to handle_bridge_request and
 * collects the answer through a Responder, whose callback counts how often it is called. Other
 * tests call the helpers of the two transports directly: the endpoint turns bodies into payloads
 * and responses into HTTP answers, the message handler turns relayed JSON into requests and
 * responses into scripts. A request carries an invoke key and its sender's origin, and the routing
 * test shows how each decides the answer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/app_manager.hpp"
#include "framework/command_bridge.hpp"
#include "framework/core_commands.hpp"
#include "framework/invoke_key.hpp"
#include "framework/webview_handle.hpp"
#include "manifest/permissions/program_permissions.h"

namespace paldrix {
namespace {

constexpr std::string_view run_key = "0123456789abcdefghij";

// A web view whose address the test decides; it records the scripts it is asked to run.
class FakeWebview final : public WebviewHandle {
public:
    // The label also stands for the window, so "other" in a test means a call from a window
    // without the grant.
    FakeWebview(std::string url, std::string label = "main") : url_(std::move(url)), label_(std::move(label)) {}
    const std::string& label() const override { return label_; }
    const std::string& window_label() const override { return label_; }
    std::string current_url() const override { return url_; }
    void evaluate_script(const std::string& script) override { scripts.push_back(script); }
    std::vector<std::string> scripts;

private:
    std::string url_;
    std::string label_;
};

struct Bridge {
    std::vector<std::string> ran;  // the handlers that ran, by command
    AppHandle application;

    // make_manager takes ran by reference and its handlers keep that reference, so ran must be
    // declared before application, and a Bridge must stay where it was built.
    Bridge() : application(make_manager(ran), nullptr) {}

    static std::shared_ptr<AppManager> make_manager(std::vector<std::string>& ran) {
        ApplicationManifest manifest;
        manifest.permissions = &permissions::program_permissions();
        PluginStore plugins;
        // "process" has a handler for "restart" only; every granted command of it reaches the store.
        plugins.register_plugin(PluginBuilder("process")
                                    .command("restart",
                                             [&ran](Invocation&& call) {
                                                 ran.push_back(call.command);
                                                 // Answering with command_word shows how the name is
                                                 // split: "plugin:process|restart" is answered with
                                                 // "restart".
                                                 call.responder.resolve(call.command_word);
                                             })
                                    .build()
                                    .value());
        plugins.register_plugin(channel_plugin());
        return std::make_shared<AppManager>(std::move(manifest), std::move(plugins), std::string(run_key),
                                            [&ran](std::string_view command, const CommandPayload&) -> std::optional<CommandAnswer> {
                                                // An empty optional means the application has no
                                                // such command; the bridge then answers "Command
                                                // no_such_command not found".
                                                if (command != "greet") return std::nullopt;
                                                ran.push_back(std::string(command));
                                                return CommandAnswer{true, "hello"};
                                            });
    }

    // A call from a document of `origin` while the web view's main frame shows `url`.
    CommandResponse call(std::string command, std::string url, std::string key = std::string(run_key),
                         std::string label = "main", std::map<std::string, std::string> headers = {},
                         std::string origin = "paldrix://localhost") {
        // Both variables are declared before responder, so they outlive it and its callback can
        // still write to them.
        std::optional<CommandResponse> answer;
        int answers = 0;
        Responder responder(
            [&](CommandResponse response) {
                ++answers;
                answer = std::move(response);
            },
            command);
        handle_bridge_request(application, BridgeRequest{command, key, nlohmann::json::object(), std::move(headers), std::move(origin)},
                              std::make_shared<FakeWebview>(std::move(url), std::move(label)), responder);
        // Two answers or none both fail here. With none, value_or supplies a failed response, so
        // the caller's own checks can still run.
        EXPECT_EQ(answers, 1) << command;
        return answer.value_or(CommandResponse{false, std::string("no answer")});
    }
};

std::string text_of(const CommandResponse& response) {
    // A string is returned bare and JSON is dumped, so a JSON string keeps its quotes: the
    // greeting compares as "hello" with quotes, while error texts have none. A body of bytes would
    // make std::get throw.
    if (const auto* text = std::get_if<std::string>(&response.body)) return *text;
    return std::get<nlohmann::json>(response.body).dump();
}

TEST(InvokeKey, IsTwentyZ85CharactersAndNewEachTime) {
    const std::string first = make_invoke_key();
    EXPECT_EQ(first.size(), 20u);
    EXPECT_NE(first, make_invoke_key());
    // Z85 turns four bytes into five characters: these eight give the ten of "HelloWorld", and a
    // key of 20 characters stands for 16 bytes.
    const std::uint8_t hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    EXPECT_EQ(z85_encode(hello), "HelloWorld");
}

TEST(InvokeKey, MatchesOnlyTheWholeKey) {
    EXPECT_TRUE(invoke_key_matches(run_key, run_key));
    // First the last letter differs only in case, then one character is missing, then all are.
    // Even two empty keys do not match.
    EXPECT_FALSE(invoke_key_matches("0123456789abcdefghiJ", run_key));
    EXPECT_FALSE(invoke_key_matches("0123456789abcdefghi", run_key));
    EXPECT_FALSE(invoke_key_matches("", run_key));
    EXPECT_FALSE(invoke_key_matches("", ""));
}

TEST(CommandBridge, RoutesByKeyOriginGrantAndRegistration) {
    struct Case {
        std::string command;
        std::string url;
        std::string key;
        std::string label;
        bool ok;
        std::string answer;
        // Stands last because it has a default; rows that leave it out vary the command, url, key
        // or label alone.
        std::string origin = "paldrix://localhost";
    };
    const std::string app = "paldrix://localhost/#/";
    const std::string key(run_key);
    const std::string refused = "Command plugin:process|restart not allowed by ACL";
    // A wrong key stops even a granted command. The ACL comes before the lookup:
    // "plugin:window|set_title" gets the ACL text although no window plug-in is registered here. A
    // granted command is then looked up, so "exit" is not found in "process", and "updater" has no
    // plug-in at all. For a plug-in command both the url and the origin must be the app's; in the
    // url the scheme may be in capitals, the host may not. The channel fetch is the exception: it
    // gets past the origin check and fails because no message has id 7.
    const std::vector<Case> cases = {
        {"greet", app, key, "main", true, "\"hello\""},
        {"greet", app, "wrong-key-0123456789", "main", false, "Invalid invoke key"},
        {"plugin:process|restart", app, "", "main", false, "Invalid invoke key"},
        {"plugin:process|restart", app, key, "main", true, "\"restart\""},
        {"plugin:process|restart", "PALDRIX://localhost/", key, "main", true, "\"restart\""},
        {"plugin:process|restart", "paldrix://localhost", key, "main", true, "\"restart\""},
        // A page at another origin, the loopback development server included, reaches no plug-in command.
        {"plugin:process|restart", "http://localhost:1420/", key, "main", false, refused, "http://localhost:1420"},
        {"plugin:process|restart", "https://example.com/", key, "main", false, refused, "https://example.com"},
        {"plugin:process|restart", "paldrix://localhost.example/", key, "main", false, refused},
        {"plugin:process|restart", "paldrix://LOCALHOST/", key, "main", false, refused},
        {"plugin:process|restart", "paldrix://LocalHost", key, "main", false, refused},
        {"plugin:process|restart", "paldrix://other/", key, "main", false, refused, "paldrix://other"},
        // A frame inside the app's page is judged by its own origin, whatever key it holds.
        {"plugin:process|restart", app, key, "main", false, refused, "http://127.0.0.1:8000"},
        {"plugin:process|restart", app, key, "main", false, refused, "null"},
        {"plugin:process|restart", app, key, "main", false, refused, ""},
        {"plugin:process|restart", app, key, "main", false, refused, "paldrix://localhost:1"},
        {"plugin:process|restart", app, key, "other", false, refused},
        {"plugin:process|exit", app, key, "main", false, "Command plugin:process|exit not found"},
        {"plugin:window|set_title", app, key, "main", false, "Command plugin:window|set_title not allowed by ACL"},
        {"plugin:updater|check", app, key, "main", false, "plugin updater not found"},
        {"no_such_command", app, key, "main", false, "Command no_such_command not found"},
        {"plugin:__CHANNEL__|fetch", "http://localhost:1420/", key, "main", false, "no channel message with id 7", "null"},
    };
    for (const Case& entry : cases) {
        // A fresh Bridge for each row keeps ran free of earlier rows, so the count below concerns
        // this call alone.
        Bridge bridge;
        const CommandResponse answer =
            bridge.call(entry.command, entry.url, entry.key, entry.label, {{"paldrix-channel-id", "7"}}, entry.origin);
        EXPECT_EQ(answer.ok, entry.ok) << entry.command << " from " << entry.origin << " in " << entry.url;
        EXPECT_EQ(text_of(answer), entry.answer) << entry.command << " from " << entry.origin << " in " << entry.url;
        // The answer text alone would not reveal a handler that ran before the refusal, so ran is
        // checked too.
        if (!entry.ok) {
            EXPECT_EQ(std::count(bridge.ran.begin(), bridge.ran.end(), entry.command), 0) << entry.command << " ran";
        }
    }
}

TEST(CommandBridge, ChannelFetchHandsOutAQueuedMessageOnce) {
    Bridge bridge;
    // put files the bytes under an id, which the fetch sends back as a header. Fetching takes the
    // message out, so the second call with the same id fails.
    const std::uint32_t id = bridge.application.manager().channel_messages()->put(std::vector<std::uint8_t>{1, 2, 3});
    const std::map<std::string, std::string> headers = {{"paldrix-channel-id", std::to_string(id)}};
    const CommandResponse first = bridge.call("plugin:__CHANNEL__|fetch", "paldrix://localhost/", std::string(run_key), "main", headers);
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(first.body), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(bridge.call("plugin:__CHANNEL__|fetch", "paldrix://localhost/", std::string(run_key), "main", headers).ok);
}

TEST(CommandBridge, AHandlerThatDropsItsCallStillAnswersOnce) {
    std::vector<bool> answers;
    {
        Responder responder([&](CommandResponse response) { answers.push_back(response.ok); }, "plugin:dialog|save");
        Responder copy = responder;
        // The copies share one answer: resolve on copy settles it, and reject on the other does
        // nothing. answers is read after the block, so an extra answer on destruction would show.
        copy.resolve(nullptr);
        responder.reject("too late");
    }
    EXPECT_EQ(answers, std::vector<bool>{true});
    std::string error;
    {
        // Nothing answers here; the destructor does so at the end of the block, with an error that
        // names the command, so the caller is not left waiting.
        Responder dropped([&](CommandResponse response) { error = std::get<std::string>(response.body); }, "plugin:dialog|save");
    }
    EXPECT_EQ(error, "the command plugin:dialog|save ended without an answer");
}

// The name must match exactly, case included. A missing header reads "(absent)", which makes a
// comparison fail with a clear text.
std::string header(const HttpAnswer& answer, std::string_view name) {
    for (const auto& [key, value] : answer.headers) {
        if (key == name) return value;
    }
    return "(absent)";
}

TEST(CommandEndpoint, AnswersCarryTheStatusHeaderTheTypeAndOnlyTheAppOrigin) {
    struct Case {
        CommandResponse response;
        std::string type;
        std::string status;
        std::string body;
    };
    // On failure a JSON string is unwrapped to plain text, so "as json" loses its quotes, while
    // the object with "code" stays JSON and keeps its fields. A JSON null on success still has a
    // body, the four characters "null".
    const std::vector<Case> cases = {
        {{true, nlohmann::json{{"a", 1}}}, "application/json", "ok", R"({"a":1})"},
        {{true, nlohmann::json()}, "application/json", "ok", "null"},
        {{true, std::string("plain")}, "text/plain", "ok", "plain"},
        {{true, std::vector<std::uint8_t>{'x', 'y'}}, "application/octet-stream", "ok", "xy"},
        {{false, std::string("Command x not found")}, "text/plain", "error", "Command x not found"},
        {{false, nlohmann::json("as json")}, "text/plain", "error", "as json"},
        {{false, nlohmann::json{{"code", "shortcut-taken"}, {"message", "taken"}}}, "application/json", "error",
         R"({"code":"shortcut-taken","message":"taken"})"},
    };
    for (const Case& entry : cases) {
        const HttpAnswer answer = http_answer(entry.response);
        // The status is 200 for failures as well; Paldrix-Response tells them apart. It must be
        // listed in Access-Control-Expose-Headers, since browsers otherwise hide custom headers
        // from a cross-origin script.
        EXPECT_EQ(answer.status, 200u);
        EXPECT_EQ(answer.content_type, entry.type);
        EXPECT_EQ(header(answer, "Content-Type"), entry.type);
        EXPECT_EQ(header(answer, "Paldrix-Response"), entry.status);
        EXPECT_EQ(header(answer, "Access-Control-Allow-Origin"), "paldrix://localhost");
        EXPECT_EQ(header(answer, "Access-Control-Expose-Headers"), "Paldrix-Response");
        EXPECT_EQ(std::string(answer.body.begin(), answer.body.end()), entry.body);
    }
    // A browser asks first when a cross-origin POST carries a custom header, so the preflight must
    // allow Paldrix-Invoke-Key by name or the call itself would not be sent.
    const HttpAnswer preflight = preflight_answer();
    EXPECT_EQ(preflight.status, 204u);
    EXPECT_EQ(header(preflight, "Access-Control-Allow-Origin"), "paldrix://localhost");
    EXPECT_EQ(header(preflight, "Access-Control-Allow-Methods"), "POST");
    EXPECT_NE(header(preflight, "Access-Control-Allow-Headers").find("Paldrix-Invoke-Key"), std::string::npos);
}

TEST(CommandEndpoint, ReadsTheBodyByItsContentType) {
    EXPECT_EQ(std::get<nlohmann::json>(payload_from_body("application/json", {'{', '}'}).value()), nlohmann::json::object());
    // An empty body counts as {}, so a call without arguments needs none, and the charset after
    // the type does not matter.
    EXPECT_EQ(std::get<nlohmann::json>(payload_from_body("application/json;charset=UTF-8", {}).value()), nlohmann::json::object());
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(payload_from_body("application/octet-stream", {0, 255}).value()),
              (std::vector<std::uint8_t>{0, 255}));
    EXPECT_FALSE(payload_from_body("application/json", {'{'}));
}

// Copying or writing a JSON value recurses once per level: a value nested twenty thousand deep would
// overflow the stack of the thread that touched it, so both transports refuse it as it arrives.
TEST(CommandBridge, RefusesJsonNestedDeeperThanAnyCommandNeeds) {
    // nested(3) is "[[[]]]". The message wraps its payload in one more object, so 100 levels
    // become 101, still under the limit of 128.
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const auto body = [](const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    const auto message = [](const std::string& payload) { return R"({"cmd":"x","callback":1,"error":2,"payload":)" + payload + "}"; };

    EXPECT_TRUE(payload_from_body("application/json", body(nested(100))));
    EXPECT_TRUE(parse_message_handler_text(message(nested(100))));
    const auto deep_body = payload_from_body("application/json", body(nested(20000)));
    ASSERT_FALSE(deep_body);
    EXPECT_EQ(deep_body.error().message, "the body of the call is nested deeper than 128 levels");
    const auto deep_message = parse_message_handler_text(message(nested(20000)));
    ASSERT_FALSE(deep_message);
    EXPECT_EQ(deep_message.error().message, "the message is nested deeper than 128 levels");
}

TEST(MessageHandler, ReadsTheCallAndAnswersThroughTheRightCallback) {
    const nlohmann::json message = {{"cmd", "plugin:fs|write_text_file"}, {"callback", 11}, {"error", 12},
                                    {"contentType", "application/octet-stream"}, {"payload", {104, 105}},
                                    {"headers", {{"Path", "%2Ftmp%2Fa"}}}, {"invokeKey", "claimed by the page"},
                                    {"endpointBlocked", true}};
    // The page's message travels as a string inside the relay's JSON, so the test dumps twice and
    // the parser has two layers to read.
    auto call = parse_relayed_message(nlohmann::json{{"origin", "paldrix://localhost"}, {"invokeKey", "k"}, {"message", message.dump()}}.dump());
    ASSERT_TRUE(call);
    EXPECT_EQ(call.value().request.command, "plugin:fs|write_text_file");
    // The key and the origin are the relay's; what the page's message says of them counts for nothing.
    EXPECT_EQ(call.value().request.invoke_key, "k");
    EXPECT_EQ(call.value().request.sender_origin, "paldrix://localhost");
    // Header names are put in lower case, "Path" becoming "path", while the value stays
    // percent-encoded.
    EXPECT_EQ(call.value().request.headers.at("path"), "%2Ftmp%2Fa");
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(call.value().request.payload), (std::vector<std::uint8_t>{'h', 'i'}));
    // Success goes to callback 11, failure to 12. Script text cannot carry raw bytes, so they are
    // written as a list of numbers.
    EXPECT_EQ(answer_script(call.value(), {true, std::vector<std::uint8_t>{1, 2}}), "window.paldrixBridge.__deliver(11, [1,2])");
    EXPECT_EQ(answer_script(call.value(), {false, std::string("no")}), "window.paldrixBridge.__deliver(12, \"no\")");

    // The refusals in order: no JSON, no error callback, a negative callback, no command, 256 as a
    // byte, and a content type that is no string.
    for (const char* bad : {"not json", R"({"cmd":"x","callback":1})", R"({"cmd":"x","callback":-1,"error":2})",
                            R"({"callback":1,"error":2})", R"({"cmd":"x","callback":1,"error":2,"contentType":"application/octet-stream","payload":[256]})",
                            R"({"cmd":"x","callback":1,"error":2,"contentType":5})"}) {
        EXPECT_FALSE(parse_message_handler_text(bad)) << bad;
    }
    // The envelope is refused without a message or an origin, with a number as key, or as a list;
    // the last one is well formed itself, but its inner message lacks the callbacks.
    for (const char* bad : {R"({"origin":"paldrix://localhost","invokeKey":"k"})", R"({"invokeKey":"k","message":"{}"})",
                            R"({"origin":"paldrix://localhost","invokeKey":1,"message":"{}"})", "[]",
                            R"({"origin":"paldrix://localhost","invokeKey":"k","message":"{\"cmd\":\"x\"}"})"}) {
        EXPECT_FALSE(parse_relayed_message(bad)) << bad;
    }
}

}  // namespace
}  // namespace paldrix
