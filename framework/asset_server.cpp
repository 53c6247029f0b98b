/*
 * Turns a request path into a file ready to send. The path is unescaped by one function; another
 * looks it up in the asset table, decompresses the entry found and picks a content type from its
 * key. Failures come back as error values with a readable text.
 */
#include "framework/asset_server.hpp"

#include <brotli/decode.h>
#include <glib.h>

#include <array>
#include <memory>

#include "framework/gobject_ptr.hpp"

namespace paldrix {
namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

struct BrotliDecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::string_view content_type_for(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> types{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".css", "text/css"},
        {".svg", "image/svg+xml"},
    }};
    // The comparison is case-sensitive, so a key ending in ".HTML" gets the octet-stream type.
    for (const auto& [extension, type] : types) {
        if (ends_with(key, extension)) return type;
    }
    return "application/octet-stream";
}

Result<std::vector<std::uint8_t>> decompress_brotli(std::span<const std::uint8_t> compressed) {
    std::unique_ptr<BrotliDecoderState, BrotliDecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return Error{"the brotli decoder could not be created"};

    std::vector<std::uint8_t> decoded;
    std::array<std::uint8_t, 64 * 1024> chunk{};
    std::size_t available_in = compressed.size();
    const std::uint8_t* next_in = compressed.data();
    for (;;) {
        // The output window starts afresh each round, while the input position carries over, as
        // the decoder advances it.
        std::size_t available_out = chunk.size();
        std::uint8_t* next_out = chunk.data();
        BrotliDecoderResult state =
            BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Appended before the result is examined, so the last, partly filled chunk is kept too. A
        // file of 150000 decoded bytes needs at least three rounds of 65536.
        decoded.insert(decoded.end(), chunk.data(), next_out);
        if (state == BROTLI_DECODER_RESULT_SUCCESS) {
            if (available_in != 0) return Error{"the brotli stream is followed by stray bytes"};
            return decoded;
        }
        if (state == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        // The decoder was given the whole input at the start, so a request for more means that the
        // stream ends early.
        if (state == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return Error{"the brotli stream is truncated"};
        return Error{std::string("the brotli stream is corrupt: ") +
                     BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get()))};
    }
}

std::string decoded_request_path(std::string_view raw_path) {
    // A view need not end in a NUL, which the GLib call requires, hence the copy.
    const std::string path(raw_path);
    GCharPtr unescaped(g_uri_unescape_string(path.c_str(), nullptr));
    return unescaped ? std::string(unescaped.get()) : path;
}

Result<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path) {
    const AssetEntry* entry = table.resolve(request_path);
    // Null comes back only when the entry page is missing as well, since the lookup falls back to
    // it.
    if (!entry) return Error{"the asset table holds no entry page"};

    auto body = decompress_brotli(entry->compressed);
    if (!body) return Error{"asset " + std::string(entry->key) + " could not be decoded: " + body.error().message};
    // The type follows the entry's key, not the request: "/settings" answered by "/settings.html"
    // is sent as text/html.
    return ServedAsset{std::string(entry->key), std::string(content_type_for(entry->key)), std::move(body).value()};
}

}  // namespace paldrix
