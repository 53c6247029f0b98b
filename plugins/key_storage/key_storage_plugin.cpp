#include "plugins/key_storage/key_storage_plugin.hpp"

#include "framework/app_manager.hpp"
#include "plugins/common/plugin_arguments.h"
#include "plugins/key_storage/key_storage.h"

namespace paldrix {
namespace {

// Made at initialisation, when the application's identifier is known; read on the main thread only.
struct KeyStorageState {
    std::unique_ptr<KeyStorage> storage;
};

// The storage answers on the main loop, so every call is started there too.
CommandHandler with_storage(std::shared_ptr<KeyStorageState> state, void (*handle)(KeyStorage&, Invocation&&)) {
    return on_main_loop([state, handle](Invocation&& call) {
        if (!state->storage) return call.responder.reject("the key storage is not ready");
        handle(*state->storage, std::move(call));
    });
}

void store(KeyStorage& storage, Invocation&& call) {
    Result<std::string> provider = string_argument(call, "provider");
    if (!provider) return call.responder.reject(provider.error().message);
    Result<std::string> key = string_argument(call, "key");
    if (!key) return call.responder.reject(key.error().message);
    storage.store(provider.value(), key.value(), [responder = call.responder](Result<void> stored) {
        if (!stored) return responder.reject(stored.error().message);
        responder.resolve(nullptr);
    });
}

// {provider, unlock}: the key text, null when none is stored, or {"locked": true} when the keyring stays locked.
// Without "unlock" (or with false) a locked keyring is reported at once; with true the Secret Service is asked
// to unlock it first, which shows its own password prompt.
void read(KeyStorage& storage, Invocation&& call) {
    Result<std::string> provider = string_argument(call, "provider");
    if (!provider) return call.responder.reject(provider.error().message);
    const nlohmann::json& unlock = named_arguments(call).value("unlock", nlohmann::json(false));
    if (!unlock.is_boolean()) return call.responder.reject("The argument \"unlock\" of read must be true or false.");
    const auto locked = unlock.get<bool>() ? KeyStorage::LockedKeyring::ask_to_unlock : KeyStorage::LockedKeyring::report;
    storage.read(provider.value(), locked, [responder = call.responder](Result<KeyStorage::StoredKey> found) {
        if (!found) return responder.reject(found.error().message);
        using State = KeyStorage::StoredKey::State;
        switch (found.value().state) {
            case State::none: return responder.resolve(nullptr);
            case State::locked: return responder.resolve(nlohmann::json{{"locked", true}});
            case State::found: return responder.resolve(std::move(found.value().key));
        }
    });
}

void remove(KeyStorage& storage, Invocation&& call) {
    Result<std::string> provider = string_argument(call, "provider");
    if (!provider) return call.responder.reject(provider.error().message);
    storage.remove(provider.value(), [responder = call.responder](Result<bool> removed) {
        if (!removed) return responder.reject(removed.error().message);
        responder.resolve(nullptr);
    });
}

}  // namespace

PluginBuilder key_storage_plugin() {
    auto state = std::make_shared<KeyStorageState>();
    PluginBuilder builder("key-storage");
    builder
        .setup([state](AppHandle& application, const nlohmann::json&) -> Result<void> {
            const AppManager& manager = application.manager();
            state->storage = std::make_unique<KeyStorage>(manager.configuration.identifier, manager.configuration.product_name);
            return success();
        })
        .command("store", with_storage(state, store))
        .command("read", with_storage(state, read))
        .command("delete", with_storage(state, remove));
    return builder;
}

}  // namespace paldrix
