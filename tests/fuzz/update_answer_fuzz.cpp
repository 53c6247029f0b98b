// The update feed as the program reads it and answers the page's check: read, copied into the found update,
// and written again as the answer's JSON, which is where a deeply nested feed would overflow the stack.

#include "framework/command_bridge.hpp"
#include "plugins/updater/updater.h"
#include "tests/fuzz/fuzz_check.hpp"

using paldrix::fuzz::check;
namespace updater = paldrix::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const updater::Version current = updater::parse_version("1.0.6").value();
    auto feed = updater::parse_update_feed(paldrix::fuzz::as_text(data, size));
    if (!feed) return 0;
    const auto offered = updater::offered_update(std::move(feed).value(), "1.0.6", current);
    if (!offered || !offered.value()) return 0;
    const updater::Update& update = *offered.value();
    check(updater::parse_version(update.version).value() > current, "only a newer version is offered");

    nlohmann::json answer = updater::describe_update(update);
    answer["rid"] = 1;
    const auto written = paldrix::http_answer({true, answer});
    const auto read = nlohmann::json::parse(written.body.begin(), written.body.end(), nullptr, false);
    check(read.is_object() && read["version"] == update.version, "the answer names the offered version");
    return 0;
}
