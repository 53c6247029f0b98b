/*
 * Turns a label, a page path and a few options into a window request and passes it to the window
 * system. The constructor and setters only fill the request, so nothing is checked or reserved
 * until build runs. There the label is validated, then claimed, then the scripts are gathered, and
 * the window is created last.
 */
#include "framework/webview_window.hpp"

#include <algorithm>
#include <cctype>

#include "framework/app_manager.hpp"
#include "framework/app_origin.hpp"
#include "framework/command_bridge.hpp"
#include "framework/page_scripts.hpp"

namespace paldrix {

bool is_valid_window_label(std::string_view label) {
    return std::all_of(label.begin(), label.end(), [](char character) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can hold for bytes above 127.
        return std::isalnum(static_cast<unsigned char>(character)) || character == '-' || character == '/' ||
               character == ':' || character == '_';
    });
}

WebviewWindowBuilder::WebviewWindowBuilder(AppHandle& application, std::string label, std::string page)
    : application_(application) {
    request_.label = std::move(label);
    request_.url = app_page_url(page);
    request_.icon = application.manager().default_window_icon;
}

WebviewWindowBuilder& WebviewWindowBuilder::title(std::string title) {
    request_.title = std::move(title);
    return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::inner_size(LogicalSize size) {
    request_.inner_size = size;
    return *this;
}

Result<void> WebviewWindowBuilder::build() {
    AppManager& manager = application_.manager();
    if (!is_valid_window_label(request_.label)) {
        return Error{"window label `" + request_.label + "` may hold only letters, digits, '-', '/', ':' and '_'"};
    }
    // The label is claimed before the window exists, so a taken label is refused before any script
    // is gathered. From here on, a failure has to give the claim back.
    if (!manager.claim_window_label(request_.label)) {
        return Error{"a window with label `" + request_.label + "` already exists"};
    }

    // The bridge script comes first: every later script reaches the native side through it.
    request_.page_scripts = {bridge_script(manager.invoke_key, command_endpoint_base, request_.label, request_.label)};
    auto plugin_scripts = manager.with_plugins([](const PluginStore& plugins) { return plugins.page_scripts(); });
    request_.page_scripts.insert(request_.page_scripts.end(), plugin_scripts.begin(), plugin_scripts.end());
    // These scripts go last, after the bridge and the plug-ins' scripts, because the request's
    // order is the order of installation.
    if (manager.configuration.global_api) {
        request_.page_scripts.insert(request_.page_scripts.end(), manager.global_api_scripts.begin(),
                                     manager.global_api_scripts.end());
    }

    Result<void> created = application_.runtime().create_window(request_);
    if (!created) manager.release_window_label(request_.label);
    return created;
}

}  // namespace paldrix
