/*
 * Turns the updater's JSON entry into an UpdaterConfiguration, or into an error for the first rule
 * it breaks. The entry must be an object, then `endpoints` is checked, then `pubkey`, so a bad
 * list is reported before a bad key. The key text is decoded twice, once to reach the file and
 * once for its key line, and only its shape is checked. Accepted values are stored as written, the
 * key still encoded.
 */
#include "src/updater_configuration.hpp"

#include <glib.h>

#include "framework/gobject_ptr.hpp"

namespace paldrix {
namespace {

Error configuration_error(const std::string& reason) {
    return Error{"Error deserializing 'plugins.updater' within your configuration: " + reason};
}

std::string base64_decoded(const std::string& text) {
    // The length must come from the decoder: key bytes may hold zeros, which would cut a string
    // built from the pointer alone.
    gsize length = 0;
    BoxedPtr<guchar, g_free> bytes(g_base64_decode(text.c_str(), &length));
    return std::string(reinterpret_cast<const char*>(bytes.get()), length);
}

bool is_base64(const std::string& text) {
    return !text.empty() && text.size() % 4 == 0 &&
           text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") == std::string::npos;
}

// A minisign public-key file: a comment line, then a base64 line holding "Ed", the key id and the key.
bool is_minisign_public_key(const std::string& encoded) {
    if (!is_base64(encoded)) return false;
    const std::string file = base64_decoded(encoded);
    const auto line_end = file.find('\n');
    if (!file.starts_with("untrusted comment:") || line_end == std::string::npos) return false;
    // Line breaks at the end are dropped because is_base64 refuses them; a further text line would
    // leave a break inside and fail.
    std::string key_line = file.substr(line_end + 1);
    while (!key_line.empty() && (key_line.back() == '\n' || key_line.back() == '\r')) key_line.pop_back();
    if (!is_base64(key_line)) return false;
    const std::string key = base64_decoded(key_line);
    // The 42 bytes are 2 for "Ed", 8 for the key id and 32 for the key.
    return key.size() == 42 && key.starts_with("Ed");
}

bool is_https_address(const std::string& address) {
    // A URI may have no host or an empty one, so null and the first character are both tested.
    BoxedPtr<GUri, g_uri_unref> uri(g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr));
    return uri && g_strcmp0(g_uri_get_scheme(uri.get()), "https") == 0 && g_uri_get_host(uri.get()) &&
           *g_uri_get_host(uri.get()) != '\0';
}

}  // namespace

Result<UpdaterConfiguration> read_updater_configuration(const nlohmann::json& entry) {
    if (!entry.is_object()) return configuration_error("expected an object with `endpoints` and `pubkey`, found " + entry.dump());
    UpdaterConfiguration configuration;

    const auto endpoints = entry.find("endpoints");
    if (endpoints == entry.end() || !endpoints->is_array() || endpoints->empty()) {
        return configuration_error("`endpoints` must be a list of at least one https address");
    }
    for (const auto& endpoint : *endpoints) {
        if (!endpoint.is_string() || !is_https_address(endpoint.get<std::string>())) {
            return configuration_error("the endpoint " + endpoint.dump() + " is not an https address");
        }
        configuration.endpoints.push_back(endpoint.get<std::string>());
    }

    const auto pubkey = entry.find("pubkey");
    if (pubkey == entry.end() || !pubkey->is_string()) return configuration_error("missing field `pubkey`");
    if (!is_minisign_public_key(pubkey->get<std::string>())) {
        return configuration_error("`pubkey` is not the base64 text of a minisign public key");
    }
    configuration.pubkey = pubkey->get<std::string>();
    return configuration;
}

}  // namespace paldrix
