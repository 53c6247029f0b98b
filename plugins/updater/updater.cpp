/*
 * Carries an update from the feed to the replaced program file. check asks the endpoints in order
 * and turns the first readable feed into an Update or into nothing. download fetches that Update's
 * package into memory and passes it through VerifiedPackage::verify, and install writes the
 * verified bytes over the program file. The operations share only the configuration, version and
 * path set at creation; what links one step to the next is the value it returns.
 */
#include "plugins/updater/updater.h"

#include <chrono>

#include "plugins/common/curl_transfer.h"
#include "plugins/updater/minisign.h"
#include "plugins/updater/program_file.h"
#include "plugins/updater/update_failures.h"

namespace paldrix::updater {
namespace {

using namespace std::chrono_literals;

// A feed is a few hundred bytes; anything far larger is not a feed.
constexpr std::uint64_t max_feed_size = 1 << 20;
// Generous for a program file, and a bound on the memory a download may take.
constexpr std::uint64_t max_package_size = std::uint64_t{1} << 30;

// Settings common to feed and package requests. No limit on the total time is set here: check adds
// the configured one for feeds, while for a package, which may rightly take long, the stall
// timeout of 60 seconds is what this function provides.
net::TransferRequest https_get(const std::string& url, const UpdaterConfig& config, std::uint64_t max_size) {
    net::TransferRequest request;
    request.url = url;
    request.schemes = net::AllowedSchemes::HttpsOnly;
    request.connect_timeout = 30s;
    request.stall_timeout = 60s;
    request.certificate_authority_file = config.certificate_authority_file;
    request.max_body_size = max_size;
    request.fail_on_error_status = true;
    return request;
}

}  // namespace

Result<std::optional<Update>> offered_update(UpdateFeed feed, const std::string& current_text, const Version& current_version) {
    // An equal or older version offers nothing, so an older feed never leads to a downgrade. The
    // package is looked up only after this test; a feed without one for this platform is an error
    // only when its version is newer.
    if (feed.version <= current_version) return std::optional<Update>();
    auto package = find_update_package(feed, current_platform_key());
    if (!package) return package.error();
    // The fields are filled by position, and date and body are both strings, so swapping them
    // would still compile. Moving out of `feed` is fine at this point because the package holds
    // its own copies.
    return std::optional<Update>(Update{current_text, std::move(feed.version_text), std::move(feed.pub_date), std::move(feed.notes),
                                        std::move(feed.raw), std::move(package.value().url),
                                        std::move(package.value().signature_file)});
}

// The package address and signature file get no members of their own; they appear only inside
// "rawJson", as part of the feed.
nlohmann::json describe_update(const Update& update) {
    return {{"currentVersion", update.current_version}, {"version", update.version}, {"date", update.date},
            {"body", update.body}, {"rawJson", update.raw_json}};
}

nlohmann::json describe_download_event(const DownloadEvent& event) {
    switch (event.kind) {
    case DownloadEvent::Kind::Started: {
        // Starts as an empty object so that an unknown length gives "data": {} and not null. An
        // announced length of 0 is still written.
        nlohmann::json data = nlohmann::json::object();
        if (event.content_length) data["contentLength"] = *event.content_length;
        return {{"event", "Started"}, {"data", data}};
    }
    case DownloadEvent::Kind::Progress:
        return {{"event", "Progress"}, {"data", {{"chunkLength", event.chunk_length}}}};
    // Leaves the switch for the return below, which also gives the function a result after the
    // switch.
    case DownloadEvent::Kind::Finished:
        break;
    }
    return {{"event", "Finished"}};
}

Result<VerifiedPackage> VerifiedPackage::verify(std::string contents, std::string_view signature_file,
                                                const MinisignPublicKey& public_key) {
    // The bytes that are checked are the same ones moved into the package afterwards, so nothing
    // can change between the check and the install.
    if (auto verified = verify_minisign(contents, signature_file, public_key); !verified) return verified.error();
    return VerifiedPackage(std::move(contents));
}

// Private, so objects come from create, which makes sure that the version text and the parsed
// version describe the same version.
Updater::Updater(UpdaterConfig config, std::string current_version_text, Version current_version,
                 std::filesystem::path program_path)
    : config_(std::move(config)),
      current_version_text_(std::move(current_version_text)),
      current_version_(std::move(current_version)),
      program_path_(std::move(program_path)) {}

Result<Updater> Updater::create(const nlohmann::json& configuration, std::string current_version,
                                std::filesystem::path program_path) {
    auto config = read_updater_config(configuration);
    if (!config) return config.error();
    return create(std::move(config).value(), std::move(current_version), std::move(program_path));
}

Result<Updater> Updater::create(UpdaterConfig config, std::string current_version, std::filesystem::path program_path) {
    // Parsed while the text is still whole; it is moved into the updater two lines below. An
    // unreadable program version fails here, and not later at the first check.
    auto version = parse_version(current_version);
    if (!version) return Error{"The program's version " + version.error().message};
    return Updater(std::move(config), std::move(current_version), std::move(version).value(), std::move(program_path));
}

Result<std::optional<Update>> Updater::check() const {
    // The endpoints are alternatives: the first that answers with a readable feed decides.
    Error last_failure{"No update endpoint is configured"};
    for (const auto& endpoint : config_.endpoints) {
        net::TransferRequest request = https_get(endpoint, config_, max_feed_size);
        request.total_timeout = config_.feed_time_limit;
        auto answer = net::perform_transfer(request);
        if (!answer) {
            last_failure = answer.error();
            continue;
        }
        auto feed = parse_update_feed(answer.value().body);
        if (!feed) {
            // The endpoint is added because the parser's message does not say which feed was
            // unreadable. Each failure overwrites the one before: if two endpoints fail, the final
            // error names only the second one's cause.
            last_failure = Error{feed.error().message + " (" + endpoint + ")"};
            continue;
        }
        // A readable feed ends the loop whatever it offers. If it has no newer version, or a newer
        // one without a package for this platform, the later endpoints are not asked.
        return offered_update(std::move(feed).value(), current_version_text_, current_version_);
    }
    return Error{"Could not check for updates: " + last_failure.message};
}

// `on_event` is called without a test, so it must hold a function; an empty std::function would
// throw. `cancelled` may be null, and otherwise must stay valid until the call returns.
Result<VerifiedPackage> Updater::download(const Update& update, const DownloadEventHandler& on_event,
                                          const std::atomic<bool>* cancelled) const {
    // The callbacks capture `on_event` by reference, which works because the transfer is over
    // before this function returns.
    net::TransferObserver observer;
    observer.on_started = [&](std::optional<std::uint64_t> length) {
        on_event({DownloadEvent::Kind::Started, length, 0});
    };
    observer.on_piece = [&](std::size_t length) { on_event({DownloadEvent::Kind::Progress, std::nullopt, length}); };
    observer.cancelled = cancelled;

    auto answer = net::perform_transfer(https_get(update.package_url, config_, max_package_size), observer);
    if (!answer) return Error{"Could not download the update: " + answer.error().message};
    auto package = VerifiedPackage::verify(std::move(answer.value().body), update.signature_file, config_.public_key);
    // Every reason verify can give carries the signature code: an unreadable signature file,
    // another key id or bytes that do not match. The handler then sees no Finished event, and the
    // refusal arrives only as the returned error.
    if (!package) return Error{"The downloaded update was refused: " + package.error().message, update_failure::signature};
    on_event({DownloadEvent::Kind::Finished, std::nullopt, 0});
    return package;
}

Result<void> Updater::install(const VerifiedPackage& package) const {
    if (auto replaced = replace_program_file(program_path_, package.contents()); !replaced) {
        // The code is passed on beside the longer message, so that a full disk still reaches the
        // caller as "update-disk-full". The package is only read, so the same one can be installed
        // again after a failure.
        return Error{"Could not install the update: " + replaced.error().message, replaced.error().code};
    }
    return success();
}

// Finished is reported before the install begins, so an error may still be returned after that
// event. This path passes no cancel flag.
Result<void> Updater::download_and_install(const Update& update, const DownloadEventHandler& on_event) const {
    auto package = download(update, on_event);
    if (!package) return package.error();
    return install(package.value());
}

}  // namespace paldrix::updater
