/*
 * Runs the updater against a local HTTPS server: check reads latest.json, download fetches and
 * verifies the package, and install swaps the program file. The server, its certificate and both
 * keys are made once for the suite, while the program file and the recorded events are new for
 * each test. The served folder is shared and publish overwrites its feed, so a test publishes what
 * it needs before it calls check. The Update that check finds is then handed to download or
 * download_and_install.
 */
#include <gtest/gtest.h>

#include "plugins/updater/update_failures.h"
#include "plugins/updater/update_feed.h"
#include "plugins/updater/updater.h"
#include "tools/test-support/native_test_support.h"

namespace paldrix::updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::SignatureKind;

// A local HTTPS update server with a test certificate, a trusted and an untrusted signing key,
// and packages signed in various ways. The feed and the packages are written per test.
class UpdaterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The order matters: root() reads folder_, and the server is given both root() and
        // certificate_. The keys and the certificate lie beside www, not inside it.
        folder_ = new testing::TemporaryDirectory();
        fs::create_directory(root());
        certificate_ = new testing::TestCertificate(testing::make_test_certificate(folder_->path()));
        trusted_ = new testing::TestSigningKey(testing::make_signing_key(folder_->path(), "trusted"));
        untrusted_ = new testing::TestSigningKey(testing::make_signing_key(folder_->path(), "untrusted"));
        server_ = new testing::TestServer(root(), certificate_);
    }
    static void TearDownTestSuite() {
        // The server goes first, since its destructor waits for the process to end; the folder it
        // serves from is deleted last.
        delete server_;
        delete untrusted_;
        delete trusted_;
        delete certificate_;
        delete folder_;
    }
    static fs::path root() { return folder_->path() / "www"; }

    void SetUp() override {
        program_ = program_folder_.path() / "paldrix";
        testing::write_file(program_, "old program");
        fs::permissions(program_, fs::perms(0755));
    }

    // Publishes `contents` as package `name` signed by `key`, and a feed for `version` that
    // offers it at `url_path`; answers the signature file.
    std::string publish(const std::string& version, const std::string& name, const std::string& contents,
                        const testing::TestSigningKey& key, SignatureKind kind = SignatureKind::Prehashed,
                        std::string url_path = "") {
        testing::write_file(root() / name, contents);
        // The signature covers the file as it is now. A test that overwrites the package after
        // publishing gets a feed whose signature no longer matches.
        const auto signature = testing::sign_file(key, root() / name, kind);
        // The path chooses how the server delivers the same file: /files/ by default, while tests
        // pass /chunked/ or /truncated/ to get a reply without a length or one that is cut off.
        if (url_path.empty()) url_path = "/files/" + name;
        // The entry is filed under the key of the platform the tests run on, so the updater finds
        // it wherever they are built. The whole signature file is encoded as base64, just as the
        // public key is in the configuration.
        const json feed = {{"version", version},
                           {"notes", "Release notes"},
                           {"pub_date", "2025-01-31T12:00:00Z"},
                           {"platforms",
                            {{std::string(current_platform_key()),
                              {{"signature", testing::base64(signature)}, {"url", server_->url(url_path)}}}}}};
        testing::write_file(root() / "latest.json", feed.dump());
        return signature;
    }

    json configuration(json endpoints = nullptr) const {
        // Null stands for the usual case, a list with the served feed as its single endpoint.
        if (endpoints.is_null()) endpoints = {server_->url("/files/latest.json")};
        return {{"endpoints", endpoints}, {"pubkey", trusted_->configured_public_key}};
    }

    Updater make_updater(json endpoints = nullptr, bool trust_test_certificate = true) const {
        auto config = read_updater_config(configuration(std::move(endpoints))).value();
        // Naming the test certificate as the authority lets the connection to the local server
        // verify. Without this the system's store decides, which does not know the certificate.
        if (trust_test_certificate) config.certificate_authority_file = certificate_->certificate.string();
        // The short limit matters to the test with the trickling feed, which runs until this time
        // is up.
        config.feed_time_limit = std::chrono::seconds(2);
        return Updater::create(std::move(config), "1.0.6", program_).value();
    }

    // ASSERT macros work only in functions that return void, so this helper records failures with
    // EXPECT and returns a copy of the update.
    Update check_expecting_update(const Updater& updater) {
        auto found = updater.check();
        EXPECT_TRUE(found) << found.error().message;
        EXPECT_TRUE(found.value().has_value());
        return *found.value();
    }

    // A new fixture object is made for each test, so what the whole suite shares has to be static.
    static inline testing::TemporaryDirectory* folder_ = nullptr;
    static inline testing::TestCertificate* certificate_ = nullptr;
    static inline testing::TestSigningKey* trusted_ = nullptr;
    static inline testing::TestSigningKey* untrusted_ = nullptr;
    static inline testing::TestServer* server_ = nullptr;

    // Kept apart from the served folder, so that replacing the program cannot disturb the
    // published files.
    testing::TemporaryDirectory program_folder_;
    fs::path program_;
    std::vector<json> events_;
    // Events are stored in their JSON form, which lets the tests compare names and fields exactly.
    // The handler captures this and appends to events_, so it must not be called after the fixture
    // is gone.
    DownloadEventHandler record_events_ = [this](const DownloadEvent& event) { events_.push_back(describe_download_event(event)); };
};

TEST_F(UpdaterTest, CheckFindsANewerRelease) {
    publish("9.9.9", "paldrix-9.9.9", "new program", *trusted_);
    const auto update = check_expecting_update(make_updater());
    const auto answer = describe_update(update);
    EXPECT_EQ(answer["currentVersion"], "1.0.6");
    EXPECT_EQ(answer["version"], "9.9.9");
    EXPECT_EQ(answer["date"], "2025-01-31T12:00:00Z");
    EXPECT_EQ(answer["body"], "Release notes");
    // Both sides are parsed JSON, so spacing and the order of keys play no part in the comparison.
    EXPECT_EQ(answer["rawJson"], json::parse(testing::read_file(root() / "latest.json")));
}

TEST_F(UpdaterTest, CheckOffersNothingThatIsNotAboveTheCurrentVersion) {
    // The same version, a lower patch, a pre-release of the current version and a lower minor and
    // major: 1.0.6-rc.1 ranks below 1.0.6 although its three numbers are equal.
    for (const char* version : {"1.0.6", "1.0.5", "1.0.6-rc.1", "0.1.0"}) {
        publish(version, "paldrix-old", "old build", *trusted_);
        const auto found = make_updater().check();
        ASSERT_TRUE(found) << found.error().message;
        EXPECT_FALSE(found.value().has_value()) << version;
    }
}

TEST_F(UpdaterTest, CheckFallsBackToTheNextEndpoint) {
    publish("9.9.9", "paldrix-9.9.9", "new program", *trusted_);
    // The first address answers with status 503, so the update can only come from the second one.
    const auto updater = make_updater({server_->url("/status/503/latest.json"), server_->url("/files/latest.json")});
    EXPECT_EQ(check_expecting_update(updater).version, "9.9.9");
}

TEST_F(UpdaterTest, CheckReportsWhyNoEndpointAnswered) {
    const struct {
        json endpoints;
        bool trust_test_certificate;
        std::string message;
    } cases[] = {
        {{server_->url("/status/404/latest.json")}, true,
         "Could not check for updates: " + server_->url("/status/404/latest.json") + " answered with the status 404"},
        {{server_->url("/files/missing/latest.json")}, true,
         "Could not check for updates: " + server_->url("/files/missing/latest.json") + " answered with the status 404"},
        // The test certificate is not in the system's store, so the server is not trusted.
        {{server_->url("/files/latest.json")}, false, "Could not check for updates: The request to " +
                                                        server_->url("/files/latest.json") + " failed: "},
        // A redirect may not leave https.
        {{server_->url("/redirect/latest.json?to=http://127.0.0.1:1/latest.json")}, true,
         "Could not check for updates: Refused the request to " +
             server_->url("/redirect/latest.json?to=http://127.0.0.1:1/latest.json") +
             ": only https addresses may be reached, redirects included"},
        // A feed that keeps trickling in never ends the check by itself.
        {{server_->url("/slow/latest.json")}, true,
         "Could not check for updates: The request to " + server_->url("/slow/latest.json") + " failed: Operation timed out after"},
    };
    // A good feed is in place throughout, so each failure comes from the address or the missing
    // trust. The third case uses the very address that succeeds elsewhere and differs only in the
    // certificate setting.
    publish("9.9.9", "paldrix-9.9.9", "new program", *trusted_);
    for (const auto& [endpoints, trust, message] : cases) {
        const auto found = make_updater(endpoints, trust).check();
        ASSERT_FALSE(found) << endpoints.dump();
        // Only the start is compared, because some messages end in details from the transfer
        // library, such as the elapsed time after "timed out after".
        EXPECT_TRUE(found.error().message.starts_with(message)) << found.error().message;
    }
}

TEST_F(UpdaterTest, CheckRefusesAFeedNestedTooDeeplyBeforeReadingIt) {
    // Valid JSON, as deep as a hostile server likes: reading it whole would overflow the stack of the thread
    // that copies or writes it.
    publish("9.9.9", "paldrix-9.9.9", "new program", *trusted_);
    std::string feed = testing::read_file(root() / "latest.json");
    const std::size_t depth = 60000;
    // The feed ends in a closing brace, so inserting one character before the end adds a last
    // member and keeps the text valid: {"version":...,"extra":[[...]]}. Its 60000 levels are far
    // above the limit of 128.
    feed.insert(feed.size() - 1, R"(,"extra":)" + std::string(depth, '[') + std::string(depth, ']'));
    testing::write_file(root() / "latest.json", feed);
    const auto found = make_updater().check();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message, "Could not check for updates: The update feed is nested deeper than 128 levels (" +
                                         server_->url("/files/latest.json") + ")");
}

TEST_F(UpdaterTest, APlainHttpEndpointIsRefusedAtStart) {
    // The configuration goes straight to create, since make_updater unwraps its results and could
    // not hand back the error to compare.
    const auto updater = Updater::create(configuration({"http://127.0.0.1:8080/latest.json"}), "1.0.6", program_);
    ASSERT_FALSE(updater);
    EXPECT_EQ(updater.error().message, "The update endpoint \"http://127.0.0.1:8080/latest.json\" is not an https address");
}

TEST_F(UpdaterTest, DownloadReportsItsProgressAndFinishesAfterVerifying) {
    // That is 204817 bytes: large enough to arrive in several pieces, with 17 bytes over so that
    // the total is no round number of kilobytes.
    const std::string contents(200 * 1024 + 17, 'x');
    publish("9.9.9", "paldrix-9.9.9", contents, *trusted_);
    const auto updater = make_updater();
    const auto package = updater.download(check_expecting_update(updater), record_events_);
    ASSERT_TRUE(package) << package.error().message;
    EXPECT_EQ(package.value().contents(), contents);

    // Four events mean Started, at least two Progress and Finished, so the loop below really adds
    // up several pieces.
    ASSERT_GE(events_.size(), 4u) << "expected Started, several Progress and Finished";
    EXPECT_EQ(events_.front(), json({{"event", "Started"}, {"data", {{"contentLength", contents.size()}}}}));
    EXPECT_EQ(events_.back(), json({{"event", "Finished"}}));
    std::size_t received = 0;
    // The first and last events were compared above and are skipped. Writing index + 1 < size
    // avoids subtracting from an unsigned size.
    for (std::size_t index = 1; index + 1 < events_.size(); ++index) {
        ASSERT_EQ(events_[index]["event"], "Progress");
        received += events_[index]["data"]["chunkLength"].get<std::size_t>();
    }
    EXPECT_EQ(received, contents.size());
}

TEST_F(UpdaterTest, DownloadWithoutAnnouncedLengthStartsWithoutOne) {
    // This is also the one test that signs with the legacy kind, so its success shows that such
    // signatures are accepted too.
    publish("9.9.9", "paldrix-9.9.9", "new program", *trusted_, SignatureKind::Legacy, "/chunked/paldrix-9.9.9");
    const auto updater = make_updater();
    ASSERT_TRUE(updater.download(check_expecting_update(updater), record_events_));
    // With no length announced, contentLength is left out altogether; it is not sent as zero or
    // null.
    EXPECT_EQ(events_.front(), json({{"event", "Started"}, {"data", json::object()}}));
}

TEST_F(UpdaterTest, DownloadRefusesPackagesThatFailVerification) {
    const struct {
        std::string name;
        std::function<void()> publish_package;
        std::string message;
        std::string code;  // only a signature failure blocks the version for good
    } cases[] = {
        {"tampered package",
         [this] {
             publish("9.9.9", "paldrix-9.9.9", "new program", *trusted_);
             // The feed still carries the signature made for "new program", so the download
             // completes and the check of the signature has to catch the change.
             testing::write_file(root() / "paldrix-9.9.9", "evil program");
         },
         "The downloaded update was refused: The update package does not match its signature", update_failure::signature},
        {"another key",
         [this] { publish("9.9.9", "paldrix-9.9.9", "new program", *untrusted_); },
         "The downloaded update was refused: The update package was signed with key ", update_failure::signature},
        {"cut-off download",
         [this] {
             // The signature is valid for all 100000 bytes, so only the broken transfer can make
             // this case fail. Its error code stays empty, unlike that of the two signature
             // failures.
             publish("9.9.9", "paldrix-9.9.9", std::string(100000, 'y'), *trusted_, SignatureKind::Prehashed,
                          "/truncated/paldrix-9.9.9");
         },
         "Could not download the update: The request to ", ""},
    };
    for (const auto& [name, publish_package, message, code] : cases) {
        // Events of the previous case would otherwise satisfy the check that this download
        // reported something.
        events_.clear();
        publish_package();
        const auto updater = make_updater();
        const auto update = check_expecting_update(updater);
        const auto package = updater.download(update, record_events_);
        ASSERT_FALSE(package) << name;
        EXPECT_TRUE(package.error().message.starts_with(message)) << name << ": " << package.error().message;
        EXPECT_EQ(package.error().code, code) << name;
        ASSERT_FALSE(events_.empty()) << name;
        // Finished stands for a verified package, not merely for the last byte received. A refused
        // download may have sent Started and Progress, but must not end with this event.
        EXPECT_NE(events_.back(), json({{"event", "Finished"}})) << name;

        // The combined call must stop at the same failure and never reach the replacement, which
        // the untouched program file confirms.
        const auto installed = updater.download_and_install(update, [](const DownloadEvent&) {});
        EXPECT_FALSE(installed) << name;
        EXPECT_EQ(testing::read_file(program_), "old program") << name;
    }
}

TEST_F(UpdaterTest, InstallReplacesTheProgram) {
    publish("9.9.9", "paldrix-9.9.9", "new program 9.9.9", *trusted_);
    const auto updater = make_updater();
    const auto update = check_expecting_update(updater);
    auto package = updater.download(update, record_events_);
    ASSERT_TRUE(package) << package.error().message;
    const auto installed = updater.install(package.value());
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_EQ(testing::read_file(program_), "new program 9.9.9");
    EXPECT_EQ(fs::status(program_).permissions(), fs::perms(0755));

    // The old text is put back so that the second pass, through download_and_install, has to
    // replace the file itself. Otherwise the result of the first install would let it pass.
    testing::write_file(program_, "old program");
    const auto again = updater.download_and_install(update, [](const DownloadEvent&) {});
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(testing::read_file(program_), "new program 9.9.9");
}

TEST_F(UpdaterTest, ACancelledDownloadStops) {
    publish("9.9.9", "paldrix-9.9.9", "new program", *trusted_);
    const auto updater = make_updater();
    // The flag is set before the download begins, so the outcome does not depend on timing. It is
    // passed by address and has to outlive the call.
    std::atomic<bool> cancelled = true;
    const auto package = updater.download(check_expecting_update(updater), record_events_, &cancelled);
    ASSERT_FALSE(package);
    EXPECT_EQ(package.error().message, "Could not download the update: The request was cancelled");
}

}  // namespace
}  // namespace paldrix::updater
