#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/result.hpp"

namespace paldrix {

// Keeps the model providers' API keys in the Secret Service, one item per provider. Keys never go
// to a file of ours, a log line or an address; error texts never contain them.
//
// Every operation is asynchronous and answers on the main loop through its completion. Destroying
// the store cancels what is still running; those completions are then never called.
class KeyStorage {
public:
    // `application_id` names the item schema; `product_name` begins the label the user sees in
    // keyring managers ("<product> API key (<provider>)").
    KeyStorage(std::string application_id, std::string product_name);
    ~KeyStorage();
    KeyStorage(const KeyStorage&) = delete;
    KeyStorage& operator=(const KeyStorage&) = delete;

    // What a read finds: the key, no key, or a key in a keyring that is (still) locked.
    struct StoredKey {
        enum class State { none, found, locked };
        State state = State::none;
        std::string key;
    };
    // Whether a read of a key in a locked keyring asks the Secret Service to unlock it (the service asks the
    // user for the keyring's password in a prompt of its own) or reports the key as locked at once.
    enum class LockedKeyring { report, ask_to_unlock };

    using StoreCompletion = std::function<void(Result<void>)>;
    using ReadCompletion = std::function<void(Result<StoredKey>)>;
    using RemoveCompletion = std::function<void(Result<bool>)>;

    // A request with an empty provider (or, for store, an empty key) is refused before any work,
    // so its completion runs at once; every other answer comes later, from the main loop.

    // Stores or replaces the key of one provider.
    void store(const std::string& provider, const std::string& key, StoreCompletion done);
    // Answers the provider's key; "locked" when the keyring stays locked (the user refused to unlock it).
    void read(const std::string& provider, LockedKeyring locked, ReadCompletion done);
    // Deletes the provider's key; answers whether there was one.
    void remove(const std::string& provider, RemoveCompletion done);

    // Shared with the operations still running; opaque outside the implementation.
    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace paldrix
