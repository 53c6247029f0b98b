#pragma once

#include <functional>
#include <memory>
#include <optional>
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

    using StoreCompletion = std::function<void(Result<void>)>;
    using ReadCompletion = std::function<void(Result<std::optional<std::string>>)>;
    using RemoveCompletion = std::function<void(Result<bool>)>;

    // A request with an empty provider (or, for store, an empty key) is refused before any work,
    // so its completion runs at once; every other answer comes later, from the main loop.

    // Stores or replaces the key of one provider.
    void store(const std::string& provider, const std::string& key, StoreCompletion done);
    // Answers the provider's key, or nothing when none is stored.
    void read(const std::string& provider, ReadCompletion done);
    // Deletes the provider's key; answers whether there was one.
    void remove(const std::string& provider, RemoveCompletion done);

    // Shared with the operations still running; opaque outside the implementation.
    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace paldrix
