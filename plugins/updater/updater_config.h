#pragma once

// The updater's configuration entry: {"endpoints": ["https://.../latest.json"], "pubkey": "..."}.
//
// "endpoints" is a non-empty list of https addresses whose path ends in "latest.json"; they are
// tried in order until one answers. "pubkey" is the standard base64 encoding of a minisign
// public-key file. Anything else makes the plug-in's initialisation fail with the error's text.
//
// Test builds (PALDRIX_TEST_HOOKS) let three environment variables stand in for the entry's
// values, so that end-to-end tests can point the program at a local update server:
// PALDRIX_TEST_UPDATER_ENDPOINT, PALDRIX_TEST_UPDATER_PUBKEY and PALDRIX_TEST_UPDATER_CA_FILE
// (a certificate authority to trust for the feed and the package). Released builds read no
// environment variable here.

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/result.hpp"
#include "plugins/updater/minisign.h"

namespace paldrix::updater {

struct UpdaterConfig {
    std::vector<std::string> endpoints;
    MinisignPublicKey public_key;
    // Trusted in place of the system's certificate store; only tests set it.
    std::string certificate_authority_file;
    // The longest a request for the feed may take: a feed of a few hundred bytes that is still arriving after
    // this is not one, and the check must end. Only tests shorten it.
    std::chrono::milliseconds feed_time_limit{std::chrono::seconds(30)};
};

Result<UpdaterConfig> read_updater_config(const nlohmann::json& entry);

// Whether `url` is an https address with a host whose path ends in `path_suffix`.
bool is_https_url(const std::string& url, std::string_view path_suffix = "");

}  // namespace paldrix::updater
