#include "framework/json_reader.hpp"

#include <string>

namespace paldrix {

Result<nlohmann::json> read_outside_json(std::string_view text, std::string_view what) {
    // Once too deep, every later value is discarded as well: nothing past the limit is ever built.
    bool too_deep = false;
    nlohmann::json value = nlohmann::json::parse(
        text,
        [&too_deep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
            too_deep = too_deep || depth > max_json_depth;
            return !too_deep;
        },
        false);
    if (too_deep) return Error{std::string(what) + " is nested deeper than " + std::to_string(max_json_depth) + " levels"};
    if (value.is_discarded()) return Error{std::string(what) + " is not valid JSON"};
    return value;
}

}  // namespace paldrix
