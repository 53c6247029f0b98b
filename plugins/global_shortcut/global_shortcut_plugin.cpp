/*
 * Turns the page's calls into operations on one shared GlobalShortcuts and settles each call
 * through its responder. A handler reads its arguments first, rejects on the first bad one, and
 * only then touches the shortcuts. Key events go the other way: the function stored at
 * registration turns each into JSON and sends it on the page's channel.
 */
#include "plugins/global_shortcut/global_shortcut_plugin.hpp"

#include "plugins/common/plugin_arguments.h"
#include "plugins/global_shortcut/global_shortcuts.h"
#include "plugins/global_shortcut/shortcut_message.h"

namespace paldrix {
namespace {

using ShortcutCommand = void (*)(GlobalShortcuts&, Invocation&&);

// The shortcuts live on the main thread, where the key grab delivers its events; calls are run there.
CommandHandler with_shortcuts(std::shared_ptr<GlobalShortcuts> shortcuts, ShortcutCommand handle) {
    // The lambda holds a share of the object, so the shortcuts live as long as a command handler
    // that uses them.
    return on_main_loop([shortcuts, handle](Invocation&& call) { handle(*shortcuts, std::move(call)); });
}

// Success carries no value, so it resolves with null.
void answer(const Invocation& call, const Result<void>& outcome) {
    if (!outcome) return call.responder.reject(outcome.error());
    call.responder.resolve(nullptr);
}

void register_shortcuts(GlobalShortcuts& shortcuts, Invocation&& call) {
    Result<std::vector<std::string>> accelerators = string_list_argument(call, "shortcuts");
    if (!accelerators) return call.responder.reject(accelerators.error());
    Result<std::shared_ptr<Channel>> channel = channel_argument(call, "handler");
    if (!channel) return call.responder.reject(channel.error().message);
    // The stored function keeps its own reference to the channel, which therefore outlives this
    // call. One channel serves the whole list; the shortcut and id in each message tell the
    // combinations apart.
    answer(call, shortcuts.register_shortcuts(accelerators.value(), [channel = channel.value()](const ShortcutEvent& event) {
        channel->send(shortcut_message(event));
    }));
}

void unregister(GlobalShortcuts& shortcuts, Invocation&& call) {
    Result<std::vector<std::string>> accelerators = string_list_argument(call, "shortcuts");
    if (!accelerators) return call.responder.reject(accelerators.error());
    answer(call, shortcuts.unregister(accelerators.value()));
}

void unregister_all(GlobalShortcuts& shortcuts, Invocation&& call) {
    shortcuts.unregister_all();
    call.responder.resolve(nullptr);
}

void is_registered(GlobalShortcuts& shortcuts, Invocation&& call) {
    Result<std::string> accelerator = string_argument(call, "shortcut");
    if (!accelerator) return call.responder.reject(accelerator.error());
    // A text that does not parse rejects the call, while a valid combination that nobody
    // registered resolves with false.
    Result<bool> registered = shortcuts.is_registered(accelerator.value());
    if (!registered) return call.responder.reject(registered.error());
    call.responder.resolve(registered.value());
}

}  // namespace

PluginBuilder global_shortcut_plugin() {
    // All four commands must share this one object, or unregister would not see what register
    // added.
    auto shortcuts = std::make_shared<GlobalShortcuts>();
    PluginBuilder builder("global-shortcut");
    builder.command("register", with_shortcuts(shortcuts, register_shortcuts))
        .command("unregister", with_shortcuts(shortcuts, unregister))
        .command("unregister_all", with_shortcuts(shortcuts, unregister_all))
        .command("is_registered", with_shortcuts(shortcuts, is_registered));
    return builder;
}

}  // namespace paldrix
