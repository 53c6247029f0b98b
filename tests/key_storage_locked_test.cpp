// Runs against a real gnome-keyring in a private D-Bus session (tools/test-support/with-keyring.sh) without a
// display, so the keyring's unlock prompt cannot be shown: every unlock the test asks for is refused.

#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <optional>
#include <string>

#include "framework/gobject_ptr.hpp"
#include "plugins/key_storage/key_storage.h"
#include "tools/test-support/desktop_plugins_main_loop.h"

namespace paldrix {
namespace {

using testing::run_main_loop_until;
using State = KeyStorage::StoredKey::State;

// Locks the keyring that keys are stored in, as logging out or the keyring's own timeout does.
void lock_default_keyring() {
    GError* error = nullptr;
    GObjectPtr<SecretService> service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error));
    ASSERT_TRUE(service) << error->message;
    GObjectPtr<SecretCollection> collection(
        secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    ASSERT_TRUE(collection) << (error ? error->message : "no default keyring");
    GList objects{collection.get(), nullptr, nullptr};
    ASSERT_GE(secret_service_lock_sync(service.get(), &objects, nullptr, nullptr, &error), 1) << (error ? error->message : "");
    ASSERT_TRUE(secret_collection_get_locked(collection.get()));
}

class LockedKeyringTest : public ::testing::Test {
protected:
    KeyStorage storage{"com.paldrix.test", "Paldrix"};

    Result<KeyStorage::StoredKey> read(const std::string& provider, KeyStorage::LockedKeyring locked) {
        std::optional<Result<KeyStorage::StoredKey>> answer;
        storage.read(provider, locked, [&](auto result) { answer.emplace(std::move(result)); });
        EXPECT_TRUE(run_main_loop_until([&] { return answer.has_value(); })) << "no answer from the keyring";
        return answer.has_value() ? std::move(*answer) : Result<KeyStorage::StoredKey>(Error{"timed out"});
    }
};

TEST_F(LockedKeyringTest, AKeyInALockedKeyringIsReportedLockedNeverAsMissing) {
    std::optional<Result<void>> stored;
    storage.store("openai", "sk-locked-away", [&](auto result) { stored.emplace(std::move(result)); });
    ASSERT_TRUE(run_main_loop_until([&] { return stored.has_value(); }));
    ASSERT_TRUE(*stored) << stored->error().message;
    auto unlocked = read("openai", KeyStorage::LockedKeyring::report);
    ASSERT_TRUE(unlocked) << unlocked.error().message;
    EXPECT_EQ(unlocked.value().state, State::found);
    EXPECT_EQ(unlocked.value().key, "sk-locked-away");

    lock_default_keyring();

    for (auto locked : {KeyStorage::LockedKeyring::report, KeyStorage::LockedKeyring::ask_to_unlock}) {
        auto found = read("openai", locked);
        ASSERT_TRUE(found) << found.error().message;
        EXPECT_EQ(found.value().state, State::locked);
        EXPECT_EQ(found.value().key, "");
    }
    // A provider without a key has none, locked keyring or not.
    auto missing = read("deepseek", KeyStorage::LockedKeyring::ask_to_unlock);
    ASSERT_TRUE(missing) << missing.error().message;
    EXPECT_EQ(missing.value().state, State::none);
}

}  // namespace
}  // namespace paldrix
