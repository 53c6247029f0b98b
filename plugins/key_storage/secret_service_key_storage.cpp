// The key storage on the Secret Service, through libsecret's asynchronous API.

#include "plugins/key_storage/key_storage.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <utility>

#include "framework/gobject_ptr.hpp"

namespace paldrix {

// The schema lives on the heap in a shared state, because libsecret reads it while an operation
// runs and an operation may outlive the call that started it.
struct KeyStorage::State {
    std::string schema_name;
    std::string product_name;
    SecretSchema schema{};
    GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
};

namespace {

constexpr const char* kProviderAttribute = "provider";

struct AttributesDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using AttributesPtr = std::unique_ptr<GHashTable, AttributesDeleter>;

AttributesPtr provider_attributes(const std::string& provider) {
    AttributesPtr attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(attributes.get(), g_strdup(kProviderAttribute), g_strdup(provider.c_str()));
    return attributes;
}

// A failure to reach the service reads differently from a refusal by it, because the user fixes
// the two in different places.
bool is_service_unreachable(const GError* error) {
    return error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR || error->domain == G_SPAWN_ERROR;
}

Error describe_failure(const std::string& action, GError* raw) {
    GErrorPtr error(raw);
    if (is_service_unreachable(error.get())) {
        return Error{action + ": no Secret Service is reachable to keep API keys (" + error->message + ")."};
    }
    return Error{action + ": the Secret Service refused the request (" + error->message + ")."};
}

std::string quoted(const std::string& provider) { return "\"" + provider + "\""; }

// One running operation. libsecret calls its ready callback exactly once, so the callback owns
// and deletes the operation.
template <typename Answer>
struct Operation {
    std::shared_ptr<KeyStorage::State> state;
    std::string action;
    std::function<void(Result<Answer>)> done;

    void finish(Result<Answer> result) {
        // After the store was destroyed its completions point into freed objects: drop them.
        if (g_cancellable_is_cancelled(state->cancellable.get())) return;
        try {
            done(std::move(result));
        } catch (...) {
            // No exception may unwind through libsecret's frames.
            g_critical("A key-storage completion threw an exception");
        }
    }
};

template <typename Answer>
bool refuse_empty_provider(const std::string& provider, std::function<void(Result<Answer>)>& done) {
    if (!provider.empty()) return false;
    done(Error{"The provider is missing: an API key belongs to one provider."});
    return true;
}

void on_stored(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Operation<void>> operation(static_cast<Operation<void>*>(data));
    GError* error = nullptr;
    if (!secret_password_store_finish(result, &error)) {
        operation->finish(describe_failure(operation->action, error));
        return;
    }
    operation->finish(success());
}

// A search that found no item answers "none"; an item whose secret could not be loaded because its keyring
// is locked (and, when asked, stayed locked) answers "locked".
void on_read(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Operation<KeyStorage::StoredKey>> operation(static_cast<Operation<KeyStorage::StoredKey>*>(data));
    using State = KeyStorage::StoredKey::State;
    GError* error = nullptr;
    GList* items = secret_service_search_finish(nullptr, result, &error);
    if (error) {
        operation->finish(describe_failure(operation->action, error));
        return;
    }
    if (!items) {
        operation->finish(KeyStorage::StoredKey{});
        return;
    }
    GObjectPtr<SecretItem> item = GObjectPtr<SecretItem>::ref(SECRET_ITEM(items->data));
    g_list_free_full(items, g_object_unref);
    SecretValue* value = secret_item_get_secret(item.get());
    if (!value) {
        if (secret_item_get_locked(item.get())) {
            operation->finish(KeyStorage::StoredKey{State::locked, {}});
        } else {
            operation->finish(Error{operation->action + ": the Secret Service did not hand over the stored key."});
        }
        return;
    }
    KeyStorage::StoredKey found{State::found, secret_value_get_text(value) ? secret_value_get_text(value) : ""};
    secret_value_unref(value);  // the service's copy is wiped when its last reference goes
    operation->finish(std::move(found));
}

void on_removed(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Operation<bool>> operation(static_cast<Operation<bool>*>(data));
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_finish(result, &error);
    if (error) {
        operation->finish(describe_failure(operation->action, error));
        return;
    }
    operation->finish(removed != FALSE);
}

}  // namespace

KeyStorage::KeyStorage(std::string application_id, std::string product_name)
    : state_(std::make_shared<State>()) {
    state_->schema_name = std::move(application_id) + ".ApiKey";
    state_->product_name = std::move(product_name);
    state_->schema.name = state_->schema_name.c_str();
    state_->schema.flags = SECRET_SCHEMA_NONE;
    state_->schema.attributes[0] = {kProviderAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    state_->schema.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
}

KeyStorage::~KeyStorage() { g_cancellable_cancel(state_->cancellable.get()); }

void KeyStorage::store(const std::string& provider, const std::string& key, StoreCompletion done) {
    if (refuse_empty_provider(provider, done)) return;
    const std::string action = "Could not store the API key of " + quoted(provider);
    if (key.empty()) {
        done(Error{action + ": the key is empty; delete the key instead."});
        return;
    }
    const std::string label = state_->product_name + " API key (" + provider + ")";
    auto attributes = provider_attributes(provider);
    auto* operation = new Operation<void>{state_, action, std::move(done)};
    secret_password_storev(&state_->schema, attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                           key.c_str(), state_->cancellable.get(), on_stored, operation);
}

void KeyStorage::read(const std::string& provider, LockedKeyring locked, ReadCompletion done) {
    if (refuse_empty_provider(provider, done)) return;
    auto attributes = provider_attributes(provider);
    auto* operation = new Operation<StoredKey>{state_, "Could not read the API key of " + quoted(provider), std::move(done)};
    int flags = SECRET_SEARCH_LOAD_SECRETS;
    if (locked == LockedKeyring::ask_to_unlock) flags |= SECRET_SEARCH_UNLOCK;
    secret_service_search(nullptr, &state_->schema, attributes.get(), static_cast<SecretSearchFlags>(flags),
                          state_->cancellable.get(), on_read, operation);
}

void KeyStorage::remove(const std::string& provider, RemoveCompletion done) {
    if (refuse_empty_provider(provider, done)) return;
    auto attributes = provider_attributes(provider);
    auto* operation = new Operation<bool>{state_, "Could not delete the API key of " + quoted(provider), std::move(done)};
    secret_password_clearv(&state_->schema, attributes.get(), state_->cancellable.get(), on_removed, operation);
}

}  // namespace paldrix
