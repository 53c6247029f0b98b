#include "plugins/decoration/decoration_plugin.hpp"

namespace paldrix {

PluginBuilder decoration_plugin() {
    PluginBuilder builder("decoration");
    builder.command("show_snap_overlay", [](Invocation&& call) { call.responder.resolve(nullptr); });
    return builder;
}

}  // namespace paldrix
