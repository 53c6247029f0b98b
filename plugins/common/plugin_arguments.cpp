/*
 * Turns a command's JSON payload into typed C++ values, and moves handlers to the main loop or
 * blocking work to a worker thread. Each typed reader looks its key up through find_argument and
 * answers a missing or wrongly typed value with invalid_argument, so a handler gets an error
 * result rather than a JSON exception. Payloads without a JSON object read as an empty one, so
 * they fail like a missing key.
 */
#include "plugins/common/plugin_arguments.h"

#include "framework/main_thread.hpp"
#include "plugins/common/worker_threads.h"

namespace paldrix {
namespace {

Error invalid_argument(const Invocation& call, std::string_view key, std::string_view expected) {
    return Error{"invalid args `" + std::string(key) + "` for command `" + call.command_word + "`: expected " +
                 std::string(expected)};
}

// The pointer leads into the call's own payload, so it must not be used after the call is moved.
const nlohmann::json* find_argument(const Invocation& call, std::string_view key) {
    const nlohmann::json& arguments = named_arguments(call);
    const auto found = arguments.find(key);
    return found == arguments.end() ? nullptr : &*found;
}

}  // namespace

const nlohmann::json& named_arguments(const Invocation& call) {
    static const nlohmann::json empty = nlohmann::json::object();
    const auto* json = std::get_if<nlohmann::json>(&call.payload);
    return json && json->is_object() ? *json : empty;
}

Result<std::string> string_argument(const Invocation& call, std::string_view key) {
    const nlohmann::json* value = find_argument(call, key);
    if (!value || !value->is_string()) return invalid_argument(call, key, "a text");
    return value->get<std::string>();
}

Result<std::vector<std::string>> string_list_argument(const Invocation& call, std::string_view key) {
    const nlohmann::json* value = find_argument(call, key);
    if (!value || !value->is_array()) return invalid_argument(call, key, "a list of texts");
    std::vector<std::string> texts;
    for (const auto& item : *value) {
        if (!item.is_string()) return invalid_argument(call, key, "a list of texts");
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

Result<std::uint32_t> id_argument(const Invocation& call, std::string_view key) {
    const nlohmann::json* value = find_argument(call, key);
    // The range is tested at 64 bits before narrowing: 4294967296 is refused here, where a direct
    // cast would give 0. Negative numbers and fractions fail the unsigned test.
    if (!value || !value->is_number_unsigned() || value->get<std::uint64_t>() > UINT32_MAX) {
        return invalid_argument(call, key, "an id (an unsigned 32-bit number)");
    }
    return value->get<std::uint32_t>();
}

Result<std::shared_ptr<Channel>> channel_argument(const Invocation& call, std::string_view key) {
    const nlohmann::json* value = find_argument(call, key);
    const std::optional<std::uint32_t> id = value ? parse_channel_argument(*value) : std::nullopt;
    if (!id) return invalid_argument(call, key, "a callback channel");
    return Channel::to_webview(*id, call);
}

CommandHandler on_main_loop(CommandHandler handler) {
    return [handler = std::move(handler)](Invocation&& call) {
        // The shared pointer makes the closure copyable even if an Invocation can only be moved.
        // The handler is copied into that closure, so this wrapper can be called again.
        auto held = std::make_shared<Invocation>(std::move(call));
        run_on_event_loop([handler, held] { handler(std::move(*held)); });
    };
}

void run_on_worker(std::function<void()> work) {
    // Each piece of work owns everything it touches (its invocation, shared plug-in state); its answer travels back
    // to the main loop through the Responder.
    start_worker_thread(std::move(work));
}

PluginBuilder& stop_workers_at_exit(PluginBuilder& builder) { return builder.on_exit(stop_worker_threads); }

}  // namespace paldrix
