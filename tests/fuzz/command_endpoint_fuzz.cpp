// The command endpoint: a request the page posts, its path, content type, Origin header and body.

#include <fuzzer/FuzzedDataProvider.h>
#include <glib.h>

#include "framework/app_origin.hpp"
#include "framework/command_bridge.hpp"
#include "framework/navigation.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using paldrix::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string path = input.ConsumeRandomLengthString(256);
    const std::string content_type = input.ConsumeRandomLengthString(64);
    const std::string origin = input.ConsumeRandomLengthString(64);
    const std::string committed_url = input.ConsumeRandomLengthString(128);
    const std::vector<std::uint8_t> body = input.ConsumeRemainingBytes<std::uint8_t>();

    (void)paldrix::command_from_endpoint_path(path);

    // Only the application's own document in the application's own page is local.
    if (paldrix::origin_of(origin, committed_url) == paldrix::permissions::ExecutionContext::local) {
        check(origin == paldrix::app_origin, "a local caller has the app origin");
        const auto own = paldrix::parse_navigation_url(committed_url);
        check(own && own->scheme == paldrix::app_scheme && own->host && g_ascii_strcasecmp(own->host->c_str(), "localhost") == 0, "a local caller shows an app page");
    }

    const auto payload = paldrix::payload_from_body(content_type, body);
    if (!payload) return 0;
    if (const auto* json = std::get_if<nlohmann::json>(&payload.value())) {
        // What the page sent can go back to it, as an answer or as an error.
        check(!paldrix::http_answer({true, *json}).body.empty(), "a JSON payload can be answered");
        (void)paldrix::http_answer({false, *json});
    } else {
        check(std::get<std::vector<std::uint8_t>>(payload.value()) == body, "a byte payload is the body as sent");
    }
    return 0;
}
