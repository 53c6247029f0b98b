// The dialog commands' arguments as the page sends them, read by the command bridge first.

#include "framework/command_bridge.hpp"
#include "plugins/dialog/dialog_arguments.h"
#include "tests/fuzz/fuzz_check.hpp"

using paldrix::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto payload = paldrix::payload_from_body("application/json", std::vector<std::uint8_t>(data, data + size));
    if (!payload) return 0;
    // The bytes were labelled application/json, so the payload is expected to hold the JSON
    // alternative; std::get throws on the other one. The reference points into payload, which must
    // outlive it.
    const nlohmann::json& arguments = std::get<nlohmann::json>(payload.value());

    if (const auto save = paldrix::save_dialog_options_from(arguments)) {
        const auto& options = arguments.value("options", nlohmann::json());
        // A missing or non-array filters member counts as zero, while
        // {"options":{"filters":[a,b]}} gives 2, so a reader that silently dropped one filter
        // would fail the check.
        const std::size_t given = options.is_object() && options.contains("filters") && options["filters"].is_array() ? options["filters"].size() : 0;
        check(save.value().filters.size() == given, "every filter given is kept");
    }
    (void)paldrix::open_dialog_options_from(arguments);
    if (const auto message = paldrix::message_dialog_options_from(arguments)) {
        check(message.value().message == arguments["message"].get<std::string>(), "the message is shown as sent");
    }
    return 0;
}
