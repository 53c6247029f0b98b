// The permission scope check on addresses the page asks the HTTP plug-in to fetch, against the program's own
// scopes, and the glob matching under it on patterns and texts of any shape.

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "framework/permission_check.hpp"
#include "manifest/permissions/program_permissions.h"
#include "tests/fuzz/fuzz_check.hpp"

using paldrix::fuzz::check;
namespace permissions = paldrix::permissions;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::uint64_t> every_scope = [] {
        std::vector<std::uint64_t> ids;
        for (const auto& scope : permissions::program_permissions().command_scopes) ids.push_back(scope.id);
        return ids;
    }();
    FuzzedDataProvider input(data, size);
    const std::string pattern = input.ConsumeRandomLengthString(256);
    const std::string url = input.ConsumeRemainingBytesAsString();

    const auto& granted = permissions::program_permissions();
    check(permissions::check_url_scope(granted, {}, url).has_value(), "no scope allows nothing");
    (void)permissions::check_url_scope(granted, every_scope, url);

    check(permissions::glob_matches("*", url), "a lone star matches everything");
    check(permissions::glob_matches(url, url) || url.find_first_of("*?") != std::string::npos,
          "a text without wildcards matches itself");
    if (permissions::glob_matches(pattern, url)) {
        check(pattern.find_first_of("*?") != std::string::npos || pattern == url, "a pattern without wildcards matches only itself");
    }
    return 0;
}
