// Asset path resolution: the path of every request the web view makes under the app scheme.

#include <brotli/encode.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "framework/asset_server.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using paldrix::fuzz::check;

namespace {

constexpr std::array<std::string_view, 4> keys = {"/index.html", "/assets/index-Cp4myL4f.js", "/assets/index-B2x9.css", "/favicon.svg"};

std::vector<std::uint8_t> compressed(std::string_view text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
    std::size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
    out.resize(size);
    return out;
}

// A table shaped like the front end's: an entry page, script and style chunks, an icon.
const paldrix::AssetTable& table() {
    static const auto* bodies = new std::vector<std::vector<std::uint8_t>>{
        compressed("<!doctype html>"), compressed("export {}"), compressed("body{}"), compressed("<svg/>")};
    static const auto* entries = new std::vector<paldrix::AssetEntry>{
        {keys[0], (*bodies)[0]}, {keys[1], (*bodies)[1]}, {keys[2], (*bodies)[2]}, {keys[3], (*bodies)[3]}};
    static const paldrix::AssetTable assets(*entries, {}, {});
    return assets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = paldrix::decoded_request_path(paldrix::fuzz::as_text(data, size));
    const auto served = paldrix::serve_asset(table(), path);
    // Every path yields a page of the table, and a path that names an entry yields that entry.
    check(served.has_value(), "every path is served");
    check(std::find(keys.begin(), keys.end(), served.value().key) != keys.end(), "only the table's entries are served");
    if (std::find(keys.begin(), keys.end(), path) != keys.end()) check(served.value().key == path, "an entry's own path serves it");
    check(!served.value().body.empty(), "an entry decodes to its bytes");
    return 0;
}
