/*
 * Turns the updater's JSON entry into a checked UpdaterConfig, or into an error whose text says
 * what is wrong. The addresses are checked before the key, so an entry with both at fault reports
 * the addresses. URLs are parsed by libcurl instead of by string searches, and smart pointers free
 * its handles and strings on each return path.
 */
#include "plugins/updater/updater_config.h"

#include <cstdlib>
#include <memory>

#include <curl/curl.h>

namespace paldrix::updater {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

// Gives an empty string when the part is missing or cannot be read, so callers compare the result
// without a separate error path. libcurl allocates the text, and it must go back through
// curl_free.
std::string url_part(CURLU* url, CURLUPart part) {
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, 0) != CURLUE_OK) return {};
    std::unique_ptr<char, CurlTextDeleter> text(raw);
    return text.get();
}

#ifdef PALDRIX_TEST_HOOKS
void apply_test_overrides(nlohmann::json& entry, std::string& certificate_authority_file) {
    // The braces make a JSON array of one text, the shape read_endpoints expects.
    if (const char* endpoint = std::getenv("PALDRIX_TEST_UPDATER_ENDPOINT")) entry["endpoints"] = {endpoint};
    if (const char* key = std::getenv("PALDRIX_TEST_UPDATER_PUBKEY")) entry["pubkey"] = key;
    if (const char* file = std::getenv("PALDRIX_TEST_UPDATER_CA_FILE")) certificate_authority_file = file;
}
#endif

Result<std::vector<std::string>> read_endpoints(const nlohmann::json& entry) {
    const auto found = entry.find("endpoints");
    if (found == entry.end() || !found->is_array() || found->empty()) {
        return Error{"\"endpoints\" must be a list of at least one https address of latest.json"};
    }
    std::vector<std::string> endpoints;
    for (const auto& endpoint : *found) {
        if (!endpoint.is_string()) return Error{"\"endpoints\" must hold only texts"};
        const auto& url = endpoint.get_ref<const std::string&>();
        // Scheme and host are tested before the path, so that each fault gets its own message.
        if (!is_https_url(url)) return Error{"The update endpoint \"" + url + "\" is not an https address"};
        if (!is_https_url(url, "latest.json")) {
            return Error{"The update endpoint \"" + url + "\" does not point to latest.json"};
        }
        endpoints.push_back(url);
    }
    return endpoints;
}

Result<MinisignPublicKey> read_public_key(const nlohmann::json& entry) {
    const auto found = entry.find("pubkey");
    if (found == entry.end() || !found->is_string()) {
        return Error{"\"pubkey\" must be the base64 text of a minisign public key"};
    }
    return decode_configured_public_key(found->get_ref<const std::string&>());
}

}  // namespace

bool is_https_url(const std::string& text, std::string_view path_suffix) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    // With no flags set, libcurl refuses an address without a scheme.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
    if (url_part(url.get(), CURLUPART_SCHEME) != "https" || url_part(url.get(), CURLUPART_HOST).empty()) return false;
    // The path leaves out the query, so an address ending in "/latest.json?x=1" still matches
    // "latest.json"; the default empty suffix accepts every path.
    return url_part(url.get(), CURLUPART_PATH).ends_with(path_suffix);
}

Result<UpdaterConfig> read_updater_config(const nlohmann::json& configured_entry) {
    UpdaterConfig config;
    nlohmann::json entry = configured_entry;
#ifdef PALDRIX_TEST_HOOKS
    // Without an entry, the overrides alone can supply both values.
    if (entry.is_null()) entry = nlohmann::json::object();
    apply_test_overrides(entry, config.certificate_authority_file);
#endif
    if (!entry.is_object()) return Error{"The updater's configuration must be an object with \"endpoints\" and \"pubkey\""};

    auto endpoints = read_endpoints(entry);
    if (!endpoints) return endpoints.error();
    auto public_key = read_public_key(entry);
    if (!public_key) return public_key.error();
    config.endpoints = std::move(endpoints).value();
    config.public_key = public_key.value();
    return config;
}

}  // namespace paldrix::updater
