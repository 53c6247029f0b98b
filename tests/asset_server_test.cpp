/*
 * Checks how AssetTable turns request paths into entries, how serve_asset unpacks the stored
 * Brotli bytes, and which streams decompress_brotli refuses. The fixture compresses small texts
 * and builds a new table from them for each of its tests. Since the texts differ, a served body
 * shows both which entry was found and that it was decoded. The last test needs no table and feeds
 * altered streams straight to the decoder.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/asset_server.hpp"

namespace paldrix {
namespace {

std::vector<std::uint8_t> compress(const std::string& text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    // size goes in as the room in out and comes back as the bytes written, so the vector can then
    // be cut to the real stream.
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A small table shaped like the real one: an entry page, a page of its own and a nested index.
class AssetServerTest : public ::testing::Test {
protected:
    // Members are initialised in the order declared: the compressed bytes must come before
    // entries, and entries before table.
    std::vector<std::uint8_t> index_html = compress("<p>entry</p>");
    std::vector<std::uint8_t> about_html = compress("<p>about</p>");
    std::vector<std::uint8_t> docs_index = compress("<p>docs</p>");
    std::vector<std::uint8_t> script = compress("export {}");
    std::vector<std::uint8_t> style = compress("body{}");
    std::vector<std::uint8_t> icon = compress("<svg/>");
    std::vector<AssetEntry> entries{
        {"/index.html", index_html}, {"/about.html", about_html}, {"/docs/index.html", docs_index},
        {"/assets/index-abc.js", script}, {"/assets/index-abc.css", style}, {"/favicon.svg", icon},
    };
    AssetTable table{entries, {}, {}};
};

TEST_F(AssetServerTest, ResolvesPathsWithTheFallbackRules) {
    struct Case {
        const char* request;
        const char* served_key;
    };
    // "/about" gains ".html" and "/docs" gains "/index.html", while "/docs/" with its slash falls
    // back to the entry page. Matching is case-sensitive, so the path in "/ASSETS" falls back too.
    const Case cases[] = {
        {"/index.html", "/index.html"},
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/about", "/about.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/index.html"},
        {"/assets/index-abc.js", "/assets/index-abc.js"},
        {"/no/such/file.js", "/index.html"},
        {"/ASSETS/index-abc.js", "/index.html"},
        {"/chat/3f2a", "/index.html"},
    };
    for (const Case& c : cases) {
        const AssetEntry* entry = table.resolve(c.request);
        ASSERT_NE(entry, nullptr) << c.request;
        EXPECT_EQ(entry->key, c.served_key) << c.request;
    }
}

TEST_F(AssetServerTest, ServesTheDecodedFileWithTheContentTypeOfItsExtension) {
    struct Case {
        const char* request;
        const char* content_type;
        const char* body;
    };
    const Case cases[] = {
        {"/", "text/html", "<p>entry</p>"},
        {"/assets/index-abc.js", "text/javascript", "export {}"},
        {"/assets/index-abc.css", "text/css", "body{}"},
        {"/favicon.svg", "image/svg+xml", "<svg/>"},
    };
    for (const Case& c : cases) {
        auto served = serve_asset(table, c.request);
        ASSERT_TRUE(served) << c.request;
        EXPECT_EQ(served.value().content_type, c.content_type) << c.request;
        EXPECT_EQ(text_of(served.value().body), c.body) << c.request;
    }
    EXPECT_EQ(content_type_for("/data.bin"), "application/octet-stream");
}

TEST_F(AssetServerTest, ATableWithoutEntryPageAnswersUnknownPathsWithAnError) {
    // subspan(1) leaves out the first entry, "/index.html", so nothing is left to fall back on;
    // "/about" still finds its own page.
    AssetTable without_entry_page(std::span<const AssetEntry>(entries).subspan(1), {}, {});
    EXPECT_FALSE(serve_asset(without_entry_page, "/missing"));
    EXPECT_TRUE(serve_asset(without_entry_page, "/about"));
}

TEST(BrotliDecoding, RefusesDamagedStreams) {
    // The output is far longer than the stream, and substr(100000) leaves just its last three
    // characters, so the check shows that decoding reached the end.
    std::vector<std::uint8_t> whole = compress(std::string(100000, 'x') + "end");
    ASSERT_EQ(text_of(decompress_brotli(whole).value()).substr(100000), "end");

    std::vector<std::uint8_t> truncated(whole.begin(), whole.end() - 2);
    EXPECT_FALSE(decompress_brotli(truncated));

    // A complete stream followed by one more byte is refused as well: the input must end where the
    // stream ends.
    std::vector<std::uint8_t> trailing = whole;
    trailing.push_back(0);
    EXPECT_FALSE(decompress_brotli(trailing));

    std::vector<std::uint8_t> garbage{0xff, 0xff, 0xff, 0xff};
    EXPECT_FALSE(decompress_brotli(garbage));
}

}  // namespace
}  // namespace paldrix
