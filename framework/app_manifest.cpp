/*
 * Converts a three-part version between numbers and text. Parsing is strict and must consume the
 * whole text, so a partial match yields nothing.
 */
#include "framework/app_manifest.hpp"

#include <charconv>

namespace paldrix {

std::string SemanticVersion::text() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    unsigned* parts[] = {&version.major, &version.minor, &version.patch};
    const char* cursor = text.data();
    const char* end = text.data() + text.size();
    // For "1.2.3" the cursor stops at each dot, which the next round checks and skips; "1.2" fails
    // in the third round, where a dot is due.
    for (std::size_t index = 0; index < 3; ++index) {
        if (index > 0) {
            if (cursor == end || *cursor != '.') return std::nullopt;
            ++cursor;
        }
        // A leading zero is not allowed in a numeric part, except for the number zero itself.
        if (cursor != end && *cursor == '0' && cursor + 1 != end && cursor[1] != '.') return std::nullopt;
        auto [next, error] = std::from_chars(cursor, end, *parts[index]);
        if (error != std::errc() || next == cursor) return std::nullopt;
        cursor = next;
    }
    // Text left after the third number, as in "1.2.3-beta", is refused.
    if (cursor != end) return std::nullopt;
    return version;
}

}  // namespace paldrix
