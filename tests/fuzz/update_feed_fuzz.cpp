// The update feed (latest.json) as the update server sends it, down to the package it names.

#include "framework/navigation.hpp"
#include "plugins/updater/minisign.h"
#include "plugins/updater/update_feed.h"
#include "tests/fuzz/fuzz_check.hpp"

using paldrix::fuzz::check;
namespace updater = paldrix::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto feed = updater::parse_update_feed(paldrix::fuzz::as_text(data, size));
    if (!feed) return 0;
    const auto version = updater::parse_version(feed.value().version_text);
    check(version && version.value() == feed.value().version, "the feed's version is the one its text names");

    for (std::string_view platform : {updater::current_platform_key(), std::string_view("linux-aarch64")}) {
        const auto package = updater::find_update_package(feed.value(), platform);
        if (!package) continue;
        // Read by the URL standard too (which, like libcurl, takes "https:/host" for "https://host"), the
        // address is an https one or none at all.
        const auto url = paldrix::parse_navigation_url(package.value().url);
        check(!url || url->scheme == "https", "a package is fetched over https only");
        // Its signature goes on to the minisign reader: no key verifies a signature of nothing.
        updater::MinisignPublicKey key;
        check(!updater::verify_minisign("", package.value().signature_file, key), "an all-zero key verifies nothing");
    }
    return 0;
}
