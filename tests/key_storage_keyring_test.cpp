// Runs against a real gnome-keyring in a private D-Bus session (tools/test-support/with-keyring.sh).

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "plugins/key_storage/key_storage.h"
#include "tools/test-support/desktop_plugins_main_loop.h"

namespace paldrix {
namespace {

using testing::run_main_loop_until;

// Turns a call that answers through a callback into one that returns its result, by running the
// main loop until the callback has come. T cannot be deduced from a lambda, so callers name it, as
// in wait_for<void>.
template <typename T>
Result<T> wait_for(const std::function<void(std::function<void(Result<T>)>)>& start) {
    std::optional<Result<T>> answer;
    start([&](Result<T> result) { answer.emplace(std::move(result)); });
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. On a
    // timeout the failure is recorded and the caller gets an ordinary error.
    EXPECT_TRUE(run_main_loop_until([&] { return answer.has_value(); })) << "no answer from the keyring";
    return answer.has_value() ? std::move(*answer) : Result<T>(Error{"timed out"});
}

class KeyStorageTest : public ::testing::Test {
protected:
    KeyStorage storage{"com.paldrix.test", "Paldrix"};

    Result<void> store(const std::string& provider, const std::string& key) {
        return wait_for<void>([&](auto done) { storage.store(provider, key, std::move(done)); });
    }
    // Reduces the three states of a stored key to one result: found gives the key, none an empty
    // optional, and locked an error, so a locked keyring cannot pass for a missing key.
    Result<std::optional<std::string>> read(const std::string& provider) {
        auto found = wait_for<KeyStorage::StoredKey>(
            [&](auto done) { storage.read(provider, KeyStorage::LockedKeyring::report, std::move(done)); });
        if (!found) return found.error();
        if (found.value().state == KeyStorage::StoredKey::State::locked) return Error{"the keyring is locked"};
        if (found.value().state == KeyStorage::StoredKey::State::none) return std::optional<std::string>();
        return std::optional<std::string>(found.value().key);
    }
    // The result is true when a key was deleted and false when there was none, both without an
    // error.
    Result<bool> remove(const std::string& provider) {
        return wait_for<bool>([&](auto done) { storage.remove(provider, std::move(done)); });
    }
};

TEST_F(KeyStorageTest, StoresReadsReplacesAndDeletesOneKeyPerProvider) {
    ASSERT_TRUE(store("openai", "sk-first")) << store("openai", "sk-first").error().message;
    // The second provider and its non-ASCII key show that names and keys come back unchanged, and
    // that work on one provider leaves the other alone.
    ASSERT_TRUE(store("custom_My_Service_1234", "key with spaces and ünïcode"));

    auto openai = read("openai");
    ASSERT_TRUE(openai) << openai.error().message;
    EXPECT_EQ(openai.value(), std::optional<std::string>("sk-first"));

    // Storing under the same provider again replaces the key, so the read must give the second
    // one.
    ASSERT_TRUE(store("openai", "sk-second"));
    EXPECT_EQ(read("openai").value(), std::optional<std::string>("sk-second"));
    EXPECT_EQ(read("custom_My_Service_1234").value(), std::optional<std::string>("key with spaces and ünïcode"));

    auto removed = remove("openai");
    ASSERT_TRUE(removed) << removed.error().message;
    EXPECT_TRUE(removed.value());
    EXPECT_EQ(read("openai").value(), std::nullopt);
    // The other provider's key is a separate item and stays.
    EXPECT_EQ(read("custom_My_Service_1234").value(), std::optional<std::string>("key with spaces and ünïcode"));
}

TEST_F(KeyStorageTest, MissingKeyReadsAsNothingAndDeletingItIsNoError) {
    auto missing = read("never-stored");
    ASSERT_TRUE(missing) << missing.error().message;
    EXPECT_EQ(missing.value(), std::nullopt);

    // Deleting what is not there succeeds with false, so callers can delete without checking
    // first.
    auto removed = remove("never-stored");
    ASSERT_TRUE(removed) << removed.error().message;
    EXPECT_FALSE(removed.value());
}

TEST_F(KeyStorageTest, KeysOfAnotherApplicationAreNotSeen) {
    ASSERT_TRUE(store("deepseek", "sk-ours"));
    // Same provider name but another application identifier: the identifier is part of what a key
    // is found by. The result is none, and not an error.
    KeyStorage other{"org.example.other", "Other"};
    std::optional<Result<KeyStorage::StoredKey>> answer;
    // The fixture's read helper is tied to its own storage, so this one is called directly.
    other.read("deepseek", KeyStorage::LockedKeyring::report, [&](auto result) { answer.emplace(std::move(result)); });
    ASSERT_TRUE(run_main_loop_until([&] { return answer.has_value(); }));
    ASSERT_TRUE(*answer);
    EXPECT_EQ(answer->value().state, KeyStorage::StoredKey::State::none);
}

TEST_F(KeyStorageTest, EmptyProviderOrKeyIsRefusedAtOnce) {
    // Each call leaves out one argument and gives the other, so the error can only be about the
    // empty one.
    auto no_provider = store("", "sk");
    ASSERT_FALSE(no_provider);
    EXPECT_NE(no_provider.error().message.find("provider is missing"), std::string::npos);

    auto no_key = store("openai", "");
    ASSERT_FALSE(no_key);
    EXPECT_NE(no_key.error().message.find("the key is empty"), std::string::npos);
}

TEST_F(KeyStorageTest, DestroyingTheStorageDropsPendingCompletions) {
    bool called = false;
    {
        KeyStorage short_lived{"com.paldrix.test", "Paldrix"};
        // The storage is destroyed at the end of this block, before the main loop runs again. The
        // flag lives outside the block, so a completion that did run would be noticed.
        short_lived.read("openai", KeyStorage::LockedKeyring::report, [&](auto) { called = true; });
    }
    // Give the cancelled operation time to wind down; its completion must never run.
    run_main_loop_until([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace paldrix
