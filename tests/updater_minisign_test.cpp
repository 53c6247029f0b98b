#include <gtest/gtest.h>

#include "plugins/updater/minisign.h"
#include "tools/test-support/native_test_support.h"

namespace paldrix::updater {
namespace {

using testing::SignatureKind;

class MinisignTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new testing::TemporaryDirectory();
        trusted_ = new testing::TestSigningKey(testing::make_signing_key(folder_->path(), "trusted"));
        other_ = new testing::TestSigningKey(testing::make_signing_key(folder_->path(), "other"));
        testing::write_file(package_path(), package_);
    }
    static void TearDownTestSuite() {
        delete other_;
        delete trusted_;
        delete folder_;
    }
    static std::filesystem::path package_path() { return folder_->path() / "package.bin"; }

    static MinisignPublicKey trusted_key() { return decode_configured_public_key(trusted_->configured_public_key).value(); }

    static inline testing::TemporaryDirectory* folder_ = nullptr;
    static inline testing::TestSigningKey* trusted_ = nullptr;
    static inline testing::TestSigningKey* other_ = nullptr;
    static inline const std::string package_ = std::string(100000, 'p') + "the end";
};

TEST_F(MinisignTest, ConfiguredKeyDecodesToTheKeyIdNamedInItsComment) {
    const auto key = decode_configured_public_key(trusted_->configured_public_key);
    ASSERT_TRUE(key) << key.error().message;
    // minisign writes the id without leading zeros, so compare the numbers.
    const auto file = testing::read_file(trusted_->public_key_file);
    const auto comment_end = file.find('\n');
    const auto named_id = file.substr(file.rfind(' ', comment_end) + 1, comment_end - file.rfind(' ', comment_end) - 1);
    EXPECT_EQ(std::stoull(named_id, nullptr, 16), std::stoull(key_id_text(key.value().key_id), nullptr, 16)) << file;
}

TEST_F(MinisignTest, AcceptsBothSignatureKinds) {
    for (auto kind : {SignatureKind::Prehashed, SignatureKind::Legacy}) {
        const auto signature = testing::sign_file(*trusted_, package_path(), kind);
        const auto verified = verify_minisign(package_, signature, trusted_key());
        EXPECT_TRUE(verified) << verified.error().message;
    }
}

TEST_F(MinisignTest, RefusesATamperedPackageOfEitherKind) {
    std::string tampered = package_;
    tampered[500] = 'q';
    for (auto kind : {SignatureKind::Prehashed, SignatureKind::Legacy}) {
        const auto verified = verify_minisign(tampered, testing::sign_file(*trusted_, package_path(), kind), trusted_key());
        ASSERT_FALSE(verified);
        EXPECT_EQ(verified.error().message, "The update package does not match its signature");
    }
}

TEST_F(MinisignTest, RefusesASignatureOfAnotherKey) {
    const auto signature = testing::sign_file(*other_, package_path(), SignatureKind::Prehashed);
    const auto verified = verify_minisign(package_, signature, trusted_key());
    ASSERT_FALSE(verified);
    const auto other_id = key_id_text(decode_configured_public_key(other_->configured_public_key).value().key_id);
    EXPECT_EQ(verified.error().message, "The update package was signed with key " + other_id +
                                            ", not with the trusted key " + key_id_text(trusted_key().key_id));
}

TEST_F(MinisignTest, RefusesAnotherKeysSignatureThatClaimsTheTrustedKeyId) {
    // The key id is not itself protected, so a forger can copy it; the signature must still fail.
    auto forged_key = trusted_key();
    const auto other = decode_configured_public_key(other_->configured_public_key).value();
    forged_key.key_id = other.key_id;
    const auto signature = testing::sign_file(*other_, package_path(), SignatureKind::Prehashed);
    EXPECT_FALSE(verify_minisign(package_, signature, forged_key));
}

TEST_F(MinisignTest, RefusesAChangedTrustedComment) {
    auto signature = testing::sign_file(*trusted_, package_path(), SignatureKind::Prehashed, "timestamp:1\tfile:a");
    signature.replace(signature.find("timestamp:1"), 11, "timestamp:2");
    const auto verified = verify_minisign(package_, signature, trusted_key());
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().message, "The trusted comment of the update signature is not valid");
}

TEST_F(MinisignTest, RefusesMalformedSignatureFiles) {
    const auto good = testing::sign_file(*trusted_, package_path(), SignatureKind::Prehashed);
    const auto second_line = good.find('\n') + 1;
    const std::string cases[] = {
        "",
        "untrusted comment: x\n",
        good.substr(0, good.rfind('\n', good.size() - 2) + 1),     // no global signature
        std::string(good).replace(second_line, 4, "!!!!"),         // not base64
        std::string(good).replace(0, 9, "untrusty!"),              // not a comment line
    };
    for (const auto& text : cases) {
        const auto verified = verify_minisign(package_, text, trusted_key());
        ASSERT_FALSE(verified) << text;
        EXPECT_EQ(verified.error().message, "The update signature is not a valid minisign signature") << text;
    }
}

TEST_F(MinisignTest, RefusesAnUnknownAlgorithm) {
    auto signature = testing::sign_file(*trusted_, package_path(), SignatureKind::Prehashed);
    // "ED" encodes as "RUQ" at the start of the signature line; "EX" as "RVg".
    signature.replace(signature.find('\n') + 1, 3, "RVg");
    const auto verified = verify_minisign(package_, signature, trusted_key());
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().message, "The update signature uses an unsupported algorithm");
}

TEST_F(MinisignTest, RefusesMalformedConfiguredKeys) {
    const auto key_file = testing::read_file(trusted_->public_key_file);
    const struct {
        std::string configured;
        std::string message;
    } cases[] = {
        {"not base64 at all!", "The update public key is not valid base64"},
        {testing::base64("untrusted comment: x\n"), "The update public key is not a valid minisign public key"},
        {testing::base64(key_file.substr(key_file.find('\n') + 1)), "The update public key is not a valid minisign public key"},
        {testing::base64(std::string(key_file).replace(key_file.find('\n') + 1, 2, "RU")),
         "The update public key is not a valid minisign public key"},
    };
    for (const auto& [configured, message] : cases) {
        const auto key = decode_configured_public_key(configured);
        ASSERT_FALSE(key) << configured;
        EXPECT_EQ(key.error().message, message) << configured;
    }
}

}  // namespace
}  // namespace paldrix::updater
