/*
 * Puts the program's fixed values together into one manifest. The configuration and package
 * details are built by their own functions, and build_app_context joins them with the icon, the
 * embedded asset table and the permissions. The version text in both comes from the same constant,
 * but only the package details parse it.
 */
#include "manifest/app_context.hpp"

#include "framework/fatal.hpp"
#include "framework/page_scripts.hpp"
#include "manifest/build_settings.hpp"
#include "manifest/default_window_icon.hpp"
#include "manifest/embedded_assets.hpp"
#include "manifest/permissions/program_permissions.h"

namespace paldrix {
namespace {

SemanticVersion parsed_version(const char* text) {
    auto version = parse_semantic_version(text);
    // The dereference below relies on this call not returning, since version is empty here.
    if (!version) fail_fatally(std::string("the package version `") + text + "` does not parse");
    return *version;
}

}  // namespace

AppConfiguration app_configuration() {
    AppConfiguration configuration;
    configuration.product_name = "Paldrix";
    configuration.version = application_version;
    configuration.identifier = application_identifier;
    configuration.global_api = true;
    configuration.development_url = "http://localhost:1420/";
    configuration.frontend_folder = "../dist";
    configuration.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                                  "icons/icon.ico"};
    // Each top-level key is the name of the plug-in that receives the entry. Braces holding key
    // and value pairs become a JSON object and braces around a lone string become an array, so the
    // last entry reads {"shortcuts": ["CommandOrControl+K"]}.
    configuration.plugin_configuration = {
        {"updater", {{"endpoints", {build_settings::updater_endpoint}}, {"pubkey", build_settings::updater_public_key}}},
        {"globalShortcut", {{"shortcuts", {"CommandOrControl+K"}}}},
    };
    return configuration;
}

PackageInfo package_info() {
    return PackageInfo{
        .name = "Paldrix",
        .version = parsed_version(application_version),
        .authors = "paldrix-team",
        .description = "An AI Chat App",
        .code_package_name = "orvel-app",
    };
}

ApplicationManifest build_app_context() {
    return ApplicationManifest{
        .configuration = app_configuration(),
        .package_info = package_info(),
        .default_window_icon = default_window_icon(),
        .assets = AssetTable(embedded_assets::entries(), embedded_assets::script_hashes(),
                             embedded_assets::inline_script_hashes()),
        .global_api_scripts = global_api_page_scripts(),
        .permissions = &permissions::program_permissions(),
    };
}

}  // namespace paldrix
