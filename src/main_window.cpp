#include "src/main_window.hpp"

#include "framework/webview_window.hpp"

namespace paldrix {

Result<void> create_main_window(Application& application) {
    // Every other option keeps the framework's default; the framework owns the window once built.
    return WebviewWindowBuilder(application.handle(), "main", "index.html")
        .title("Paldrix")
        .inner_size({800.0, 600.0})
        .build();
}

}  // namespace paldrix
