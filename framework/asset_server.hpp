#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/asset_table.hpp"
#include "framework/result.hpp"

namespace paldrix {

// What the app scheme sends for one request: the decoded file and its content type. No content
// security policy or other header of our own goes with it.
struct ServedAsset {
    std::string key;
    std::string content_type;
    std::vector<std::uint8_t> body;
};

std::string_view content_type_for(std::string_view key);

Result<std::vector<std::uint8_t>> decompress_brotli(std::span<const std::uint8_t> compressed);

// The path of an app-scheme request with its URI escapes decoded; kept as it came when it does not
// decode (an escaped NUL, for instance), so that the table's fallback serves the entry page.
std::string decoded_request_path(std::string_view raw_path);

// Resolves the request path with the table's fallback rules and decodes the entry on request.
Result<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path);

}  // namespace paldrix
