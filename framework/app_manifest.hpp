#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/asset_table.hpp"
#include "framework/permission_types.hpp"

namespace paldrix {

struct SemanticVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;

    std::string text() const;
    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Parses "major.minor.patch" with no pre-release part or build metadata.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

struct AppConfiguration {
    std::string product_name;
    std::string version;
    std::string identifier;
    // Windows the framework creates by itself before the setup hook; the program declares none.
    std::vector<std::string> window_labels;
    // The served pages carry no content security policy when this is empty.
    std::optional<std::string> content_security_policy;
    bool global_api = false;
    std::string development_url;
    std::string frontend_folder;
    std::vector<std::string> bundle_icons;
    // Configuration entries by plug-in registration name.
    nlohmann::json plugin_configuration = nlohmann::json::object();
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string code_package_name;
};

// A window icon in 8-bit RGBA, rows from the top, referenced in place from read-only data.
struct WindowIcon {
    unsigned width = 0;
    unsigned height = 0;
    std::span<const std::uint8_t> rgba;
};

// Everything the native side learns about the embedded application, fixed when the program is built.
struct ApplicationManifest {
    AppConfiguration configuration;
    PackageInfo package_info;
    WindowIcon default_window_icon;
    AssetTable assets;
    // Scripts installed in every page after the plug-ins' page scripts, in this order.
    std::vector<std::string_view> global_api_scripts;
    // The resolved permission data of the program (static storage); null refuses every plug-in command.
    const permissions::ResolvedPermissionSet* permissions = nullptr;
};

}  // namespace paldrix
