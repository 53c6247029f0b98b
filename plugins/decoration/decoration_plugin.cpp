/*
 * Builds a plug-in whose single command answers at once with null, and whose page-load hook emits
 * an event with a null payload to the web view's window.
 */
#include "plugins/decoration/decoration_plugin.hpp"

#include "framework/app_manager.hpp"
#include "framework/webview_handle.hpp"

namespace paldrix {

PluginBuilder decoration_plugin() {
    PluginBuilder builder("decoration");
    builder.command("show_snap_overlay", [](Invocation&& call) { call.responder.resolve(nullptr); })
        .on_page_load([](AppHandle& application, WebviewHandle& webview) {
            application.manager().events().emit_to(webview.window_label(), decoration_page_load_event, nullptr);
        });
    return builder;
}

}  // namespace paldrix
