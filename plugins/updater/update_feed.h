#pragma once

// The update feed, latest.json, describes the newest release:
//
//   {
//     "version": "1.1.0",                      semantic version, required
//     "notes": "What changed",                 optional text
//     "pub_date": "2025-01-31T12:00:00Z",      optional text, passed on as it stands
//     "platforms": {
//       "linux-x86_64": {
//         "signature": "<base64 of the package's .minisig file>",
//         "url": "https://.../paldrix-1.1.0-linux-x86_64"
//       }
//     }
//   }
//
// The package is the new program file itself; the platform key is "linux-" + the processor
// architecture. Members the updater does not know are kept in the raw feed and otherwise ignored.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/result.hpp"
#include "plugins/updater/version.h"

namespace paldrix::updater {

struct UpdateFeed {
    std::string version_text;
    Version version;
    std::string notes;
    std::string pub_date;
    nlohmann::json raw;
};

struct UpdatePackage {
    std::string url;
    std::string signature_file;  // the decoded text of the .minisig file
};

// The platform key under which the feed lists this build's package.
std::string_view current_platform_key();

Result<UpdateFeed> parse_update_feed(std::string_view text);

Result<UpdatePackage> find_update_package(const UpdateFeed& feed, std::string_view platform_key);

}  // namespace paldrix::updater
