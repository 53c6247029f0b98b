/*
 * Pins the values built into the application: its configuration, package data and default window
 * icon. Version parsing is tested on its own with accepted and refused texts. Most values are
 * compared exactly, so a deliberate change has to be made here as well. The identifier, the update
 * address and the update key are checked by their form instead, and the key is decoded step by
 * step with libsodium.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <regex>

#include "manifest/app_context.hpp"

namespace paldrix {
namespace {

TEST(AppConfiguration, CarriesTheFixedValues) {
    const AppConfiguration configuration = app_configuration();
    EXPECT_EQ(configuration.product_name, "Paldrix");
    // The package test expects the same version, as text and as three numbers, so a new version
    // has to be entered in both places.
    EXPECT_EQ(configuration.version, "1.0.6");
    EXPECT_EQ(configuration.identifier.size(), 19u);
    // regex_match has to cover the whole text: lowercase parts joined by dots, at least two of
    // them, each starting with a letter.
    EXPECT_TRUE(std::regex_match(configuration.identifier, std::regex(R"([a-z][a-z0-9]*(\.[a-z][a-z0-9-]*)+)")));
    EXPECT_TRUE(configuration.window_labels.empty());
    EXPECT_FALSE(configuration.content_security_policy.has_value());
    EXPECT_TRUE(configuration.global_api);
    EXPECT_EQ(configuration.development_url, "http://localhost:1420/");
    EXPECT_EQ(configuration.frontend_folder, "../dist");
    EXPECT_EQ(configuration.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                                    "icons/128x128@2x.png", "icons/icon.icns",
                                                                    "icons/icon.ico"}));
}

TEST(AppConfiguration, PluginConfigurationHoldsTheUpdaterAndShortcutEntriesOnly) {
    const nlohmann::json plugins = app_configuration().plugin_configuration;
    // The exact count makes the test fail when a further plugin entry appears, which lookups by
    // name would not notice.
    ASSERT_EQ(plugins.size(), 2u);
    EXPECT_EQ(plugins.at("globalShortcut"), nlohmann::json({{"shortcuts", {"CommandOrControl+K"}}}));

    const nlohmann::json& updater = plugins.at("updater");
    // The two entries are the endpoints and the public key, which has a test of its own.
    ASSERT_EQ(updater.size(), 2u);
    ASSERT_EQ(updater.at("endpoints").size(), 1u);
    const std::string endpoint = updater.at("endpoints")[0];
    EXPECT_TRUE(std::regex_match(endpoint, std::regex(R"(https://[^/]+/(.*/)?latest\.json)"))) << endpoint;
}

// The key is the base64 text of a minisign public-key file: a comment line naming the key id, then
// the key line, which decodes to "Ed", the 8-byte key id and the 32-byte Ed25519 key.
TEST(AppConfiguration, UpdaterPublicKeyIsAMinisignPublicKeyFile) {
    const std::string pubkey = app_configuration().plugin_configuration.at("updater").at("pubkey");
    ASSERT_EQ(pubkey.size(), 152u);
    // sodium_init gives 1 when the library is already initialised, so only a negative result is a
    // failure.
    ASSERT_GE(sodium_init(), 0);

    // Decoded data is shorter than its base64 text, so a buffer of the same size is enough: 152
    // characters hold at most 114 bytes. It is cut to the real length afterwards.
    std::string file(pubkey.size(), '\0');
    std::size_t file_size = 0;
    ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(), pubkey.data(), pubkey.size(),
                                nullptr, &file_size, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    file.resize(file_size);
    std::smatch lines;
    ASSERT_TRUE(std::regex_match(file, lines, std::regex("untrusted comment: [^\n]* ([0-9A-F]{16})\n([A-Za-z0-9+/=]{56})\n")));

    const std::string key_line = lines[2].str();
    // 56 base64 characters without padding give 42 bytes, which is 2 + 8 + 32.
    unsigned char key[42];
    std::size_t key_size = 0;
    ASSERT_EQ(sodium_base642bin(key, sizeof key, key_line.data(), key_line.size(), nullptr, &key_size, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    ASSERT_EQ(key_size, 42u);
    EXPECT_EQ(key[0], 'E');
    EXPECT_EQ(key[1], 'd');
    // The comment names the key id in hex, most significant byte first; the key stores it little-endian.
    char key_id[17];
    // The id occupies bytes 2 to 9 and is read backwards: index 0 prints key[9] at position 0,
    // index 7 prints key[2] at position 14. The last terminator lands at position 16 and fills the
    // buffer exactly.
    for (int index = 0; index < 8; ++index) std::snprintf(key_id + 2 * index, 3, "%02X", key[9 - index]);
    EXPECT_EQ(std::string(key_id), lines[1].str());
}

TEST(PackageInfo, DescribesTheApplicationAtVersion106) {
    const PackageInfo package = package_info();
    EXPECT_EQ(package.name, "Paldrix");
    EXPECT_EQ(package.version, (SemanticVersion{1, 0, 6}));
    EXPECT_EQ(package.version.text(), "1.0.6");
    EXPECT_EQ(package.description, "An AI Chat App");
    EXPECT_EQ(package.code_package_name, "orvel-app");
    EXPECT_FALSE(package.authors.empty());
}

// Exactly three numbers separated by dots are accepted. A part may be 0 but may not start with an
// extra zero, be empty or be followed by anything else.
TEST(SemanticVersionParsing, AcceptsOnlyPlainReleaseVersions) {
    EXPECT_EQ(parse_semantic_version("1.0.6"), (SemanticVersion{1, 0, 6}));
    EXPECT_EQ(parse_semantic_version("10.20.30"), (SemanticVersion{10, 20, 30}));
    for (const char* refused : {"", "1", "1.0", "1.0.6-beta", "1.0.6+build", "01.0.6", "1..6", "1.0.6.", "v1.0.6", "1.0.x"}) {
        EXPECT_FALSE(parse_semantic_version(refused).has_value()) << refused;
    }
}

TEST(DefaultWindowIcon, IsA32By32RgbaImageWithTransparentCorners) {
    const WindowIcon icon = build_app_context().default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    ASSERT_EQ(icon.rgba.size(), 4096u);
    // Pixels lie row by row with 4 bytes each and alpha last. For the corner (31, 31) that is (31
    // * 32 + 31) * 4 + 3 = 4095, the last of the 4096 bytes.
    auto alpha = [&](unsigned x, unsigned y) { return icon.rgba[(y * 32 + x) * 4 + 3]; };
    unsigned transparent = 0;
    for (unsigned y = 0; y < 32; ++y) {
        for (unsigned x = 0; x < 32; ++x) transparent += alpha(x, y) == 0 ? 1 : 0;
    }
    // Of the 1024 pixels, 224 are fully transparent and 800 are at least partly visible.
    EXPECT_EQ(transparent, 224u);
    for (auto [x, y] : {std::pair{0u, 0u}, {31u, 0u}, {0u, 31u}, {31u, 31u}}) EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
    EXPECT_EQ(alpha(16, 16), 255);
    // The middle of the top edge is opaque, so the image reaches the border there and is not
    // surrounded by an empty margin.
    EXPECT_EQ(alpha(16, 0), 255);
}

}  // namespace
}  // namespace paldrix
