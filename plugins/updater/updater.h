#pragma once

// The self-update plug-in's work: check the feed, download and verify a package, install it.
//
// Thread model: every operation is synchronous and blocks on the network or the disk, so the
// command layer runs it on a worker thread and posts the result back to the main loop. An
// `Updater` does not change after `create`, so several operations may run at once on different
// threads. Download events are reported on the thread that runs the download, in order.
//
// Safety: only https addresses are fetched (redirects included). A package becomes a
// `VerifiedPackage` only after its minisign signature has been checked against the configured
// key, and only a `VerifiedPackage` can be installed.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/result.hpp"
#include "plugins/updater/update_feed.h"
#include "plugins/updater/updater_config.h"
#include "plugins/updater/version.h"

namespace paldrix::updater {

// A newer release that the feed offers.
struct Update {
    std::string current_version;
    std::string version;
    std::string date;  // the feed's "pub_date", as it stands
    std::string body;  // the release notes
    nlohmann::json raw_json;  // the whole feed
    std::string package_url;
    std::string signature_file;
};

// The check command's answer without its resource id, which the command layer adds as "rid":
// {"currentVersion", "version", "date", "body", "rawJson"}.
nlohmann::json describe_update(const Update& update);

// What a read feed offers to the program at `current_version` (`current_text` as it is written): a newer
// release with its package, or nothing when the feed's version is not above the current one.
Result<std::optional<Update>> offered_update(UpdateFeed feed, const std::string& current_text, const Version& current_version);

// One message of the download channel.
struct DownloadEvent {
    enum class Kind { Started, Progress, Finished };
    Kind kind = Kind::Started;
    std::optional<std::uint64_t> content_length;  // Started: the announced length, if any
    std::size_t chunk_length = 0;                 // Progress: the bytes of this piece
};

// {"event": "Started", "data": {"contentLength": N}} (no contentLength when the server gave
// none), {"event": "Progress", "data": {"chunkLength": N}}, {"event": "Finished"}.
nlohmann::json describe_download_event(const DownloadEvent& event);

using DownloadEventHandler = std::function<void(const DownloadEvent&)>;

// A package whose signature has been verified; nothing else can make one.
class VerifiedPackage {
public:
    static Result<VerifiedPackage> verify(std::string contents, std::string_view signature_file,
                                          const MinisignPublicKey& public_key);
    const std::string& contents() const { return contents_; }

private:
    explicit VerifiedPackage(std::string contents) : contents_(std::move(contents)) {}
    std::string contents_;
};

class Updater {
public:
    // `configuration` is the plug-in's configuration entry; `current_version` the program's
    // version; `program_path` the program file that an install replaces.
    static Result<Updater> create(const nlohmann::json& configuration, std::string current_version,
                                  std::filesystem::path program_path);
    static Result<Updater> create(UpdaterConfig config, std::string current_version, std::filesystem::path program_path);

    // Answers the newer release that the feed offers, or nothing when the program is current.
    Result<std::optional<Update>> check() const;

    // Fetches the package and verifies it. Started comes with the answer's length, Progress with
    // each received piece, and Finished only once the signature has been verified.
    Result<VerifiedPackage> download(const Update& update, const DownloadEventHandler& on_event,
                                     const std::atomic<bool>* cancelled = nullptr) const;

    // Replaces the program file; on success the caller restarts the program.
    Result<void> install(const VerifiedPackage& package) const;

    Result<void> download_and_install(const Update& update, const DownloadEventHandler& on_event) const;

private:
    Updater(UpdaterConfig config, std::string current_version_text, Version current_version,
            std::filesystem::path program_path);

    UpdaterConfig config_;
    std::string current_version_text_;
    Version current_version_;
    std::filesystem::path program_path_;
};

}  // namespace paldrix::updater
