#include <cstdlib>
#include <gtest/gtest.h>

#include "plugins/updater/update_feed.h"
#include "plugins/updater/updater_config.h"
#include "tools/test-support/native_test_support.h"

namespace paldrix::updater {
namespace {

using nlohmann::json;

class UpdaterConfigTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new testing::TemporaryDirectory();
        key_ = new testing::TestSigningKey(testing::make_signing_key(folder_->path(), "trusted"));
    }
    static void TearDownTestSuite() {
        delete key_;
        delete folder_;
    }
    static json entry(json endpoints) { return {{"endpoints", std::move(endpoints)}, {"pubkey", key_->configured_public_key}}; }

    static inline testing::TemporaryDirectory* folder_ = nullptr;
    static inline testing::TestSigningKey* key_ = nullptr;
};

TEST_F(UpdaterConfigTest, ReadsTheEndpointsAndTheKey) {
    const auto config = read_updater_config(entry({"https://updates.example.test/paldrix/latest.json"}));
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(config.value().endpoints, std::vector<std::string>{"https://updates.example.test/paldrix/latest.json"});
    EXPECT_EQ(config.value().public_key.key, decode_configured_public_key(key_->configured_public_key).value().key);
    EXPECT_TRUE(config.value().certificate_authority_file.empty());
}

TEST_F(UpdaterConfigTest, RefusesBadEntries) {
    const std::string key = key_->configured_public_key;
    const struct {
        json entry;
        std::string message;
    } cases[] = {
        {json::array(), "The updater's configuration must be an object with \"endpoints\" and \"pubkey\""},
        {{{"pubkey", key}}, "\"endpoints\" must be a list of at least one https address of latest.json"},
        {entry(json::array()), "\"endpoints\" must be a list of at least one https address of latest.json"},
        {entry("https://a.test/latest.json"), "\"endpoints\" must be a list of at least one https address of latest.json"},
        {entry({42}), "\"endpoints\" must hold only texts"},
        {entry({"http://a.test/latest.json"}), "The update endpoint \"http://a.test/latest.json\" is not an https address"},
        {entry({"ftp://a.test/latest.json"}), "The update endpoint \"ftp://a.test/latest.json\" is not an https address"},
        {entry({"latest.json"}), "The update endpoint \"latest.json\" is not an https address"},
        {entry({"https://a.test/feed.json"}), "The update endpoint \"https://a.test/feed.json\" does not point to latest.json"},
        {entry({"https://a.test/latest.json?x=1"}), ""},  // a query does not change the path
        {{{"endpoints", {"https://a.test/latest.json"}}}, "\"pubkey\" must be the base64 text of a minisign public key"},
        {{{"endpoints", {"https://a.test/latest.json"}}, {"pubkey", 7}}, "\"pubkey\" must be the base64 text of a minisign public key"},
        {{{"endpoints", {"https://a.test/latest.json"}}, {"pubkey", "bm90IGEga2V5"}},
         "The update public key is not a valid minisign public key"},
    };
    for (const auto& [configured, message] : cases) {
        const auto config = read_updater_config(configured);
        if (message.empty()) {
            EXPECT_TRUE(config) << configured.dump();
            continue;
        }
        ASSERT_FALSE(config) << configured.dump();
        EXPECT_EQ(config.error().message, message) << configured.dump();
    }
}

#ifdef PALDRIX_TEST_HOOKS
TEST_F(UpdaterConfigTest, TestBuildsTakeTheEnvironmentsValuesInPlaceOfTheEntry) {
    const auto other = testing::make_signing_key(folder_->path(), "other");
    ::setenv("PALDRIX_TEST_UPDATER_ENDPOINT", "https://127.0.0.1:4443/files/latest.json", 1);
    ::setenv("PALDRIX_TEST_UPDATER_PUBKEY", other.configured_public_key.c_str(), 1);
    ::setenv("PALDRIX_TEST_UPDATER_CA_FILE", "/tmp/ca.pem", 1);
    const auto config = read_updater_config(entry({"https://updates.example.test/latest.json"}));
    const auto without_entry = read_updater_config(nullptr);
    ::unsetenv("PALDRIX_TEST_UPDATER_ENDPOINT");
    ::unsetenv("PALDRIX_TEST_UPDATER_PUBKEY");
    ::unsetenv("PALDRIX_TEST_UPDATER_CA_FILE");

    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(config.value().endpoints, std::vector<std::string>{"https://127.0.0.1:4443/files/latest.json"});
    EXPECT_EQ(config.value().public_key.key, decode_configured_public_key(other.configured_public_key).value().key);
    EXPECT_EQ(config.value().certificate_authority_file, "/tmp/ca.pem");
    EXPECT_TRUE(without_entry) << without_entry.error().message;
}
#endif

TEST(UpdateFeedTest, ReadsTheReleaseAndThisPlatformsPackage) {
    const std::string signature = "untrusted comment: x\nRUQ=\ntrusted comment: y\nAA==\n";
    const json feed_json = {{"version", "9.9.9"},
                            {"notes", "Faster"},
                            {"pub_date", "2025-01-31T12:00:00Z"},
                            {"platforms",
                             {{std::string(current_platform_key()),
                               {{"signature", testing::base64(signature)}, {"url", "https://a.test/paldrix"}}},
                              {"windows-x86_64", {{"signature", "x"}, {"url", "https://a.test/setup.exe"}}}}}};
    const auto feed = parse_update_feed(feed_json.dump());
    ASSERT_TRUE(feed) << feed.error().message;
    EXPECT_EQ(feed.value().version_text, "9.9.9");
    EXPECT_EQ(feed.value().notes, "Faster");
    EXPECT_EQ(feed.value().pub_date, "2025-01-31T12:00:00Z");
    EXPECT_EQ(feed.value().raw, feed_json);
    const auto package = find_update_package(feed.value(), current_platform_key());
    ASSERT_TRUE(package) << package.error().message;
    EXPECT_EQ(package.value().url, "https://a.test/paldrix");
    EXPECT_EQ(package.value().signature_file, signature);
}

TEST(UpdateFeedTest, RefusesMalformedFeeds) {
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"not json", "The update feed is not valid JSON"},
        {"[1]", "The update feed is not a JSON object"},
        {R"({"notes": "x"})", "The update feed names no version"},
        {R"({"version": 2})", "The update feed names no version"},
        {R"({"version": "2.0"})", "The update feed's version \"2.0\" is not a valid version"},
        {R"({"version": "2.0.0", "notes": 5})", "The update feed's \"notes\" is not a text"},
        {R"({"version": "2.0.0", "pub_date": {}})", "The update feed's \"pub_date\" is not a text"},
    };
    for (const auto& [text, message] : cases) {
        const auto feed = parse_update_feed(text);
        ASSERT_FALSE(feed) << text;
        EXPECT_EQ(feed.error().message, message) << text;
    }
}

TEST(UpdateFeedTest, RefusesAMissingOrUnsafePackageEntry) {
    const std::string platform(current_platform_key());
    const struct {
        json platforms;
        std::string message;
    } cases[] = {
        {nullptr, "The update feed offers no package for " + platform},
        {{{"windows-x86_64", {{"signature", "AA=="}, {"url", "https://a.test/x"}}}}, "The update feed offers no package for " + platform},
        {{{platform, {{"url", "https://a.test/x"}}}}, "The update feed's entry for " + platform + " needs a \"url\" and a \"signature\""},
        {{{platform, {{"signature", "AA=="}, {"url", "http://a.test/x"}}}},
         "The update package address \"http://a.test/x\" is not an https address"},
        {{{platform, {{"signature", "not base64!"}, {"url", "https://a.test/x"}}}}, "The update feed's signature is not valid base64"},
    };
    for (const auto& [platforms, message] : cases) {
        json feed_json = {{"version", "9.9.9"}};
        if (!platforms.is_null()) feed_json["platforms"] = platforms;
        const auto package = find_update_package(parse_update_feed(feed_json.dump()).value(), platform);
        ASSERT_FALSE(package) << feed_json.dump();
        EXPECT_EQ(package.error().message, message);
    }
}

}  // namespace
}  // namespace paldrix::updater
