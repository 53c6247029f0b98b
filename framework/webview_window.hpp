#pragma once

#include <string>

#include "framework/result.hpp"
#include "framework/window_system.hpp"

namespace paldrix {

class AppHandle;

// Builds a window with a web view under one label. Options not set keep the framework's defaults:
// shown and focused, resizable, placed by the window system, the manifest's default icon.
class WebviewWindowBuilder {
public:
    // page is a path inside the embedded assets, such as "index.html".
    WebviewWindowBuilder(AppHandle& application, std::string label, std::string page);

    WebviewWindowBuilder& title(std::string title);
    WebviewWindowBuilder& inner_size(LogicalSize size);

    // Checks the label, gathers the page scripts and has the window system make the window and its
    // web view at once; the framework owns them afterwards.
    Result<void> build();

private:
    AppHandle& application_;
    WindowRequest request_;
};

// A label may hold letters, digits, '-', '/', ':' and '_' only.
bool is_valid_window_label(std::string_view label);

}  // namespace paldrix
