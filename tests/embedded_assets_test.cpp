// The asset table that the build generated, checked against the front-end build it came from.

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "framework/asset_server.hpp"
#include "manifest/app_context.hpp"

namespace paldrix {
namespace {

namespace fs = std::filesystem;
const fs::path dist = PALDRIX_DIST_DIR;

// Asset keys begin with a slash. It has to be removed, because joining a path with an absolute one
// discards the left side: "/index.html" would be looked up at the file system root instead of in
// dist.
std::string read_dist_file(std::string_view key) {
    std::ifstream input(dist / std::string(key.substr(1)), std::ios::binary);
    std::ostringstream content;
    content << input.rdbuf();
    return content.str();
}

std::string sha256_hash_text(const std::string& data) {
    // sodium_init returns 1 when the library is already set up, so calling it for each hash is
    // fine; only a negative result is a failure.
    EXPECT_GE(sodium_init(), 0);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(base64) + "'";
}

class EmbeddedAssetsTest : public ::testing::Test {
protected:
    ApplicationManifest manifest = build_app_context();
    // A reference into the manifest, which must therefore be declared first and live as long as
    // the fixture.
    const AssetTable& table = manifest.assets;
};

TEST_F(EmbeddedAssetsTest, HoldsEveryFileOfTheFrontEndBuildAndNothingElse) {
    // Both sides become sets of keys with a leading slash, so order does not matter and a file
    // missing on either side shows up.
    std::set<std::string> built;
    for (const auto& item : fs::recursive_directory_iterator(dist)) {
        if (item.is_regular_file()) built.insert("/" + fs::relative(item.path(), dist).generic_string());
    }
    std::set<std::string> embedded;
    for (const AssetEntry& entry : table.entries()) embedded.insert(std::string(entry.key));
    EXPECT_EQ(embedded, built);
    EXPECT_NE(table.find("/index.html"), nullptr);
}

TEST_F(EmbeddedAssetsTest, EveryEntryIsCompressedAndDecodesToItsFileUnchanged) {
    for (const AssetEntry& entry : table.entries()) {
        const std::string original = read_dist_file(entry.key);
        auto decoded = decompress_brotli(entry.compressed);
        ASSERT_TRUE(decoded) << entry.key;
        EXPECT_EQ(std::string(decoded.value().begin(), decoded.value().end()), original) << entry.key;
        // Small files may gain little from compression, so the demand for less than half the size
        // applies only above 4096 bytes.
        if (original.size() > 4096) {
            EXPECT_LT(entry.compressed.size(), original.size() / 2) << entry.key;
        }
    }
}

TEST_F(EmbeddedAssetsTest, TheRootAddressServesTheEntryPageWithoutAnythingInjected) {
    auto served = serve_asset(table, "/");
    ASSERT_TRUE(served);
    EXPECT_EQ(served.value().key, "/index.html");
    EXPECT_EQ(served.value().content_type, "text/html");
    EXPECT_EQ(std::string(served.value().body.begin(), served.value().body.end()), read_dist_file("/index.html"));
}

TEST_F(EmbeddedAssetsTest, ScriptHashesMatchTheBuiltChunksMainChunkFirst) {
    const std::string entry_page = read_dist_file("/index.html");
    std::smatch main_chunk;
    // The raw string needs its own delimiter because the pattern contains a parenthesis followed
    // by a quote, which would end a plain one.
    ASSERT_TRUE(std::regex_search(entry_page, main_chunk, std::regex(R"re(src="(/assets/index-[^"]+\.js)")re")));

    std::vector<std::string> expected{sha256_hash_text(read_dist_file(main_chunk[1].str()))};
    for (const auto& item : fs::directory_iterator(dist / "assets")) {
        const std::string key = "/assets/" + item.path().filename().string();
        if (key.ends_with(".js") && key != main_chunk[1].str()) expected.push_back(sha256_hash_text(read_dist_file(key)));
    }
    // With two hashes there is just one chunk besides the main one, so the unspecified order of
    // the directory walk cannot affect the comparison below.
    ASSERT_EQ(table.script_hashes().size(), 2u);
    EXPECT_EQ(table.script_hashes(), expected);
    // 8 characters for the opening quote and "sha256-", 44 for the base64 of 32 bytes, and 1 for
    // the closing quote make 53.
    for (const std::string& hash : table.script_hashes()) EXPECT_EQ(hash.size(), 53u);
    // The entry page holds no inline script.
    EXPECT_TRUE(table.inline_script_hashes().empty());
}

}  // namespace
}  // namespace paldrix
