// Runs with DBUS_SESSION_BUS_ADDRESS pointing nowhere: no Secret Service can be reached.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "plugins/key_storage/key_storage.h"
#include "tools/test-support/desktop_plugins_main_loop.h"

namespace paldrix {
namespace {

using testing::run_main_loop_until;

// Starts all three commands before the main loop runs, so each must get its own failure even while
// the others are pending. None may be left without an answer, or the wait times out.
TEST(KeyStorageWithoutSecretService, EveryCommandFailsWithAClearText) {
    KeyStorage storage{"com.paldrix.test", "Paldrix"};
    std::optional<Result<void>> stored;
    std::optional<Result<KeyStorage::StoredKey>> read;
    std::optional<Result<bool>> removed;
    // The key is a distinctive text, so the last check can search the message for it.
    storage.store("openai", "sk-secret-value", [&](auto result) { stored.emplace(std::move(result)); });
    storage.read("openai", KeyStorage::LockedKeyring::ask_to_unlock, [&](auto result) { read.emplace(std::move(result)); });
    storage.remove("openai", [&](auto result) { removed.emplace(std::move(result)); });
    ASSERT_TRUE(run_main_loop_until([&] { return stored && read && removed; }));

    ASSERT_FALSE(*stored);
    ASSERT_FALSE(*read);
    ASSERT_FALSE(*removed);
    // The reason is the same for every command, and the text before it names the action and the
    // provider. The checks search for this text because more may surround it.
    const std::string expected = "no Secret Service is reachable to keep API keys";
    EXPECT_NE(stored->error().message.find("Could not store the API key of \"openai\": " + expected), std::string::npos)
        << stored->error().message;
    EXPECT_NE(read->error().message.find("Could not read the API key of \"openai\": " + expected), std::string::npos)
        << read->error().message;
    EXPECT_NE(removed->error().message.find("Could not delete the API key of \"openai\": " + expected), std::string::npos)
        << removed->error().message;
    // The key itself never appears in an error text.
    EXPECT_EQ(stored->error().message.find("sk-secret-value"), std::string::npos);
}

}  // namespace
}  // namespace paldrix
