// Version texts: the update feed's version, compared with the running program's.

#include <string>

#include "plugins/updater/version.h"
#include "tests/fuzz/fuzz_check.hpp"

using paldrix::fuzz::check;

namespace {

std::string printed(const paldrix::updater::Version& version) {
    std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
    for (std::size_t index = 0; index < version.prerelease.size(); ++index) {
        text += (index == 0 ? "-" : ".") + version.prerelease[index];
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = paldrix::fuzz::as_text(data, size);
    const auto version = paldrix::updater::parse_version(text);
    if (!version) return 0;

    // Every version has one spelling: printed back, it is the text without its build metadata.
    const std::string spelling = printed(version.value());
    check(spelling == text.substr(0, text.find('+')), "a version prints back as it was written");
    const auto again = paldrix::updater::parse_version(spelling + "+build.1");
    check(again && again.value() == version.value(), "build metadata plays no part in precedence");

    // A pre-release ranks below its release, and a release below the next patch.
    auto release = version.value();
    release.prerelease.clear();
    if (!version.value().prerelease.empty()) check(version.value() < release, "a pre-release ranks below its release");
    if (release.patch < UINT64_MAX) {
        auto next = release;
        ++next.patch;
        check(version.value() < next && next > version.value(), "the next patch ranks above");
    }
    return 0;
}
