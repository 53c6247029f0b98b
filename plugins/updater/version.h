#pragma once

// Semantic versions ("1.0.6", "2.0.0-beta.1+build.5") and their precedence, by which the
// updater decides whether the feed offers a newer program.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"

namespace paldrix::updater {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> prerelease;  // dot-separated identifiers; build metadata is dropped

    // Precedence as semantic versioning defines it: a pre-release ranks below its release.
    std::strong_ordering operator<=>(const Version& other) const;
    bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

Result<Version> parse_version(std::string_view text);

}  // namespace paldrix::updater
