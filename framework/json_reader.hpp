#pragma once

// The one reader for JSON that comes from outside the program: the page's calls and relayed messages, the
// update feed, the file plug-in's write options. Copying, writing or freeing a JSON value recurses once per
// level, so a value nested some ten thousand levels deep would overflow the stack of whichever thread
// touched it; such input is refused while it is read, before any deep value exists.

#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/result.hpp"

namespace paldrix {

// Deeper than anything the program reads goes.
inline constexpr int max_json_depth = 128;

// `what` names the input in the errors: "<what> is not valid JSON", "<what> is nested deeper than 128 levels".
Result<nlohmann::json> read_outside_json(std::string_view text, std::string_view what);

}  // namespace paldrix
