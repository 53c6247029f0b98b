// The message relay: what the page's script world posts to the script message handler, and the bridge
// message inside it.

#include <algorithm>
#include <cctype>

#include "framework/command_bridge.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using paldrix::fuzz::check;

namespace {

void check_call(const paldrix::MessageHandlerCall& call) {
    for (const auto& [name, value] : call.request.headers) {
        check(std::none_of(name.begin(), name.end(), [](unsigned char c) { return std::isupper(c); }), "header names are in lower case");
    }
    // Every call can be answered, either way, with whatever it carried.
    const auto* json = std::get_if<nlohmann::json>(&call.request.payload);
    const paldrix::AnswerBody echoed = json ? paldrix::AnswerBody(*json) : paldrix::AnswerBody(std::get<std::vector<std::uint8_t>>(call.request.payload));
    check(!paldrix::answer_script(call, {true, echoed}).empty(), "a call can be answered with its payload");
    check(!paldrix::answer_script(call, {false, std::string(call.request.command)}).empty(), "a call can be refused");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = paldrix::fuzz::as_text(data, size);
    if (const auto relayed = paldrix::parse_relayed_message(text)) check_call(relayed.value());
    if (const auto direct = paldrix::parse_message_handler_text(text)) check_call(direct.value());
    return 0;
}
