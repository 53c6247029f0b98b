/*
 * Turns the text of an update feed into an UpdateFeed and finds in it the package for one
 * platform. Parsing checks only the version and the optional texts and keeps the whole JSON in
 * `raw`. The platform entry is read from `raw` in a second step, so a feed can be read and its
 * version compared even if it lists nothing for this platform.
 */
#include "plugins/updater/update_feed.h"

#include "framework/json_reader.hpp"
#include "plugins/updater/minisign.h"
#include "plugins/updater/updater_config.h"

namespace paldrix::updater {
namespace {

// An optional text member: absent and null read as the empty text, anything else but a text is an error.
Result<std::string> optional_text(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || found->is_null()) return std::string();
    if (!found->is_string()) return Error{std::string("The update feed's \"") + name + "\" is not a text"};
    return found->get<std::string>();
}

}  // namespace

// Chosen when compiling, so the key follows the architecture the program was built for, and a
// build for one not listed stops with the error below.
std::string_view current_platform_key() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
#error "Name this processor architecture's platform key for the update feed"
#endif
}

Result<UpdateFeed> parse_update_feed(std::string_view text) {
    UpdateFeed feed;
    Result<nlohmann::json> read = read_outside_json(text, "The update feed");
    if (!read) return read.error();
    // The JSON is moved into the feed before any lookup, so the iterators taken below point into
    // `feed.raw` and not into a value that has been moved away.
    feed.raw = std::move(read).value();
    if (!feed.raw.is_object()) return Error{"The update feed is not a JSON object"};

    const auto version = feed.raw.find("version");
    if (version == feed.raw.end() || !version->is_string()) return Error{"The update feed names no version"};
    feed.version_text = version->get<std::string>();
    auto parsed = parse_version(feed.version_text);
    // The parser's message is written to continue this sentence, so its wording and this beginning
    // belong together.
    if (!parsed) return Error{"The update feed's version " + parsed.error().message};
    feed.version = std::move(parsed).value();

    auto notes = optional_text(feed.raw, "notes");
    if (!notes) return notes.error();
    auto pub_date = optional_text(feed.raw, "pub_date");
    if (!pub_date) return pub_date.error();
    feed.notes = std::move(notes).value();
    feed.pub_date = std::move(pub_date).value();
    return feed;
}

Result<UpdatePackage> find_update_package(const UpdateFeed& feed, std::string_view platform_key) {
    // One error serves two cases: no usable "platforms" object, and no object under this key. An
    // entry that exists but is incomplete gets a message of its own further down.
    const Error missing{"The update feed offers no package for " + std::string(platform_key)};
    const auto platforms = feed.raw.find("platforms");
    if (platforms == feed.raw.end() || !platforms->is_object()) return missing;
    const auto entry = platforms->find(platform_key);
    if (entry == platforms->end() || !entry->is_object()) return missing;

    const auto url = entry->find("url");
    const auto signature = entry->find("signature");
    // Each end test stands before the type test on the same iterator, since an end iterator must
    // not be dereferenced.
    if (url == entry->end() || !url->is_string() || signature == entry->end() || !signature->is_string()) {
        return Error{"The update feed's entry for " + std::string(platform_key) + " needs a \"url\" and a \"signature\""};
    }
    const auto& package_url = url->get_ref<const std::string&>();
    // Refused before anything is fetched, so an address that is not https never gets into an
    // UpdatePackage.
    if (!is_https_url(package_url)) return Error{"The update package address \"" + package_url + "\" is not an https address"};
    // Only the outer base64 layer is removed here. The result is the signature file's text, whose
    // own lines are parsed when the package is verified.
    auto signature_file = decode_base64(signature->get_ref<const std::string&>());
    if (!signature_file) return Error{"The update feed's signature is not valid base64"};
    return UpdatePackage{package_url, std::move(*signature_file)};
}

}  // namespace paldrix::updater
