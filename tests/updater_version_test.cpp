/*
 * Checks that parse_version refuses malformed text and that parsed versions compare by semantic
 * precedence, with build metadata ignored.
 */
#include <gtest/gtest.h>

#include "plugins/updater/version.h"

namespace paldrix::updater {
namespace {

Version version(const char* text) { return parse_version(text).value(); }

TEST(VersionTest, OrdersReleasesAndPreReleasesByPrecedence) {
    // Each is below the next.
    const char* ascending[] = {"0.9.9",         "1.0.5",      "1.0.6-alpha", "1.0.6-alpha.1", "1.0.6-alpha.beta",
                               "1.0.6-beta.2", "1.0.6-beta.11", "1.0.6-rc.1", "1.0.6",       "1.0.10",
                               "1.1.0",         "9.9.9",      "10.0.0"};
    // Comparing neighbours is enough for an ordered list. The step from beta.2 to beta.11 shows
    // that numeric parts compare as numbers; as text, 11 would come first.
    for (std::size_t index = 0; index + 1 < std::size(ascending); ++index) {
        EXPECT_LT(version(ascending[index]), version(ascending[index + 1])) << ascending[index] << " < " << ascending[index + 1];
    }
}

TEST(VersionTest, IgnoresBuildMetadata) { EXPECT_EQ(version("1.0.6+build.7"), version("1.0.6")); }

TEST(VersionTest, RefusesWhatIsNotASemanticVersion) {
    // Among these are leading zeros, as in 01.0.6 and 1.0.6-01, and a twenty-digit major number
    // that does not fit in 64 bits.
    for (const char* text : {"", "1", "1.0", "1.0.6.1", "v1.0.6", "01.0.6", "1.0.x", "1.0.6-", "1.0.6-a..b", "1.0.6-01",
                             "1.0.6+", "1.0.6 ", "-1.0.6", "99999999999999999999.0.0"}) {
        const auto parsed = parse_version(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().message, std::string(1, '"').append(text).append("\" is not a valid version"));
    }
}

}  // namespace
}  // namespace paldrix::updater
