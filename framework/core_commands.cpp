/*
 * Builds the plug-ins that answer the framework's own commands, from window control and events to
 * application data and channel messages. A handler receives an Invocation, reads its arguments
 * through json_of, reaches the window or manager through the application handle, and settles the
 * call through the responder, returning straight after a rejection. Simple window commands are
 * plain functions wrapped by window_query or window_action, which do the lookup and the answering.
 * Plug-ins made with group share one fallback for commands they do not offer; the channel plug-in
 * is built without it.
 */
#include "framework/core_commands.hpp"

#include <charconv>

#include "framework/app_manager.hpp"
#include "framework/channel.hpp"
#include "framework/page_scripts.hpp"
#include "framework/webview_handle.hpp"
#include "framework/window_queries.hpp"
#include "framework/window_system.hpp"

namespace paldrix {
namespace {

// A byte payload or JSON that is not an object reads as an empty object, so handlers meet it as
// missing arguments and may use contains, find and value freely. The result refers into the call's
// payload or to the static object, so it must not be used after the payload is moved or the call
// ends.
const nlohmann::json& json_of(const Invocation& call) {
    static const nlohmann::json empty = nlohmann::json::object();
    const auto* json = std::get_if<nlohmann::json>(&call.payload);
    return json && json->is_object() ? *json : empty;
}

std::string argument_error(const Invocation& call, std::string_view key, std::string_view expected) {
    // Uses the command word alone, as in "invalid args `rid` for command `close`: expected a
    // resource id", whereas unsupported reports the full command.
    return "invalid args `" + std::string(key) + "` for command `" + call.command_word + "`: expected " + std::string(expected);
}

void unsupported(Invocation&& call) { call.responder.reject(not_supported_error(call.command)); }

// Every group answers the commands it does not offer with the same clear error.
PluginBuilder group(std::string name) {
    PluginBuilder builder(std::move(name));
    // A group that adds no commands of its own, such as path, answers every call through this
    // fallback.
    builder.other_commands(unsupported);
    return builder;
}

// ---- window ----

// The window a call names with `label`, or else the caller's own window.
WindowControl* target_window(const Invocation& call) {
    const auto& args = json_of(call);
    // A label that is not a string counts as absent and selects the caller's window. A string that
    // names no window does not fall back: the lookup then gives null, which the handlers test for.
    const std::string label =
        args.contains("label") && args["label"].is_string() ? args["label"].get<std::string>() : call.webview->window_label();
    return call.application.runtime().window(label);
}

using WindowQuery = nlohmann::json (*)(WindowControl&);
using WindowAction = void (*)(WindowControl&);

// Turns a plain function into a handler that resolves with the function's result. The window is
// looked up on each call and not when the command is registered, so the wrapper holds no window
// pointer that could go stale.
CommandHandler window_query(WindowQuery query) {
    return [query](Invocation&& call) {
        WindowControl* window = target_window(call);
        if (!window) return call.responder.reject("window not found");
        call.responder.resolve(query(*window));
    };
}

// The counterpart of window_query for functions without a result: the page receives null once the
// action has returned. An action has no way to report failure through this wrapper, which is why
// start_dragging and set_size have handlers of their own.
CommandHandler window_action(WindowAction action) {
    return [action](Invocation&& call) {
        WindowControl* window = target_window(call);
        if (!window) return call.responder.reject("window not found");
        action(*window);
        call.responder.resolve(nullptr);
    };
}

void set_size(Invocation&& call) {
    WindowControl* window = target_window(call);
    if (!window) return call.responder.reject("window not found");
    // Anything but an object, here or one level down, is answered with the argument error below.
    const auto& args = json_of(call);
    const auto given = args.find("value");
    // The fallback to an empty object matters because value() on JSON that is not an object
    // throws. With it, a call whose value is 5 or [1, 2] reaches the argument error.
    const nlohmann::json value = given != args.end() && given->is_object() ? *given : nlohmann::json::object();
    // If both keys are given, Logical wins and Physical is not looked at.
    const bool logical = value.contains("Logical");
    // A missing Physical gives null, which the is_object test below refuses. The [] lookup is
    // reached only when contains has found the key, as a const object requires.
    const nlohmann::json size = logical ? value["Logical"] : value.value("Physical", nlohmann::json());
    if (!size.is_object() || !size.contains("width") || !size.contains("height") || !size["width"].is_number() ||
        !size["height"].is_number()) {
        return call.responder.reject(argument_error(call, "value", "{Logical|Physical: {width, height}}"));
    }
    // The window is sized in logical units, so physical numbers are divided by its scale: a
    // Physical 1600 by 900 at scale factor 2 sets 800 by 450, while a Logical 800 by 450 is passed
    // on unchanged.
    const double divisor = logical ? 1.0 : window->scale_factor();
    window->set_size(size["width"].get<double>() / divisor, size["height"].get<double>() / divisor);
    call.responder.resolve(nullptr);
}

// The JSON library reads a list made up of pairs that start with a text as an object, so x 3 and y
// 4 become {"x":3,"y":4} and not nested arrays.
nlohmann::json position_json(const PhysicalPosition& position) { return {{"x", position.x}, {"y", position.y}}; }
nlohmann::json size_json(const PhysicalSize& size) { return {{"width", size.width}, {"height", size.height}}; }

nlohmann::json monitor_json(const std::optional<Monitor>& monitor) {
    // No monitor is a valid answer and reaches the page as null, not as a rejection.
    if (!monitor) return nullptr;
    return {{"name", monitor->name},
            {"position", position_json(monitor->position)},
            {"size", size_json(monitor->size)},
            {"workArea", {{"position", position_json(monitor->work_area_position)}, {"size", size_json(monitor->work_area_size)}}},
            {"scaleFactor", monitor->scale_factor}};
}

void monitor_from_point_command(Invocation&& call) {
    WindowControl* window = target_window(call);
    if (!window) return call.responder.reject("window not found");
    const auto& args = json_of(call);
    // Both coordinates are tested together, so the error names the key x even when only y is
    // missing or wrong. Fractions are accepted, since any JSON number will do.
    if (!args.contains("x") || !args["x"].is_number() || !args.contains("y") || !args["y"].is_number()) {
        return call.responder.reject(argument_error(call, "x", "two numbers `x` and `y`"));
    }
    call.responder.resolve(monitor_json(monitor_from_point(*window, args["x"].get<double>(), args["y"].get<double>())));
}

void cursor_position_command(Invocation&& call) {
    WindowControl* window = target_window(call);
    if (!window) return call.responder.reject("window not found");
    auto position = cursor_position(*window);
    // An empty position is a rejection here, unlike a missing monitor, which resolves with null.
    if (!position) return call.responder.reject("there is no pointer on this display");
    call.responder.resolve(position_json(*position));
}

void start_dragging(Invocation&& call) {
    WindowControl* window = target_window(call);
    if (!window) return call.responder.reject("window not found");
    // The toolkit side can refuse a drag, and its own message is passed on to the page as the
    // error.
    Result<void> started = window->start_dragging();
    if (!started) return call.responder.reject(started.error().message);
    call.responder.resolve(nullptr);
}

std::unique_ptr<Plugin> window_group() {
    // The lambdas below capture nothing and state nlohmann::json as their return type; both are
    // needed for them to convert to the WindowQuery function pointer. A command that needs
    // arguments or can fail in its own way is given a full handler instead. Queries read the
    // window afresh on each call, so nothing has to be kept in step here.
    PluginBuilder builder = group("window");
    builder.page_script(std::string(embedded_page_script("drag-region.js")))
        .command("is_visible", window_query([](WindowControl& w) -> nlohmann::json { return w.is_visible(); }))
        .command("is_fullscreen", window_query([](WindowControl& w) -> nlohmann::json { return w.is_fullscreen(); }))
        .command("is_maximized", window_query([](WindowControl& w) -> nlohmann::json { return w.is_maximized(); }))
        .command("title", window_query([](WindowControl& w) -> nlohmann::json { return w.title(); }))
        .command("scale_factor", window_query([](WindowControl& w) -> nlohmann::json { return w.scale_factor(); }))
        .command("inner_size", window_query([](WindowControl& w) -> nlohmann::json { return size_json(w.inner_size()); }))
        .command("outer_size", window_query([](WindowControl& w) -> nlohmann::json { return size_json(window_state(w).outer_size); }))
        .command("inner_position",
                 window_query([](WindowControl& w) -> nlohmann::json { return position_json(window_state(w).inner_position); }))
        .command("outer_position",
                 window_query([](WindowControl& w) -> nlohmann::json { return position_json(window_state(w).outer_position); }))
        .command("is_focused", window_query([](WindowControl& w) -> nlohmann::json { return window_state(w).focused; }))
        .command("is_minimized", window_query([](WindowControl& w) -> nlohmann::json { return window_state(w).minimized; }))
        .command("is_decorated", window_query([](WindowControl& w) -> nlohmann::json { return window_state(w).decorated; }))
        .command("is_resizable", window_query([](WindowControl& w) -> nlohmann::json { return window_state(w).resizable; }))
        // The toolkit maximises any window that may be resized, and lets every window be minimised.
        .command("is_maximizable", window_query([](WindowControl& w) -> nlohmann::json { return window_state(w).resizable; }))
        .command("is_minimizable", window_query([](WindowControl&) -> nlohmann::json { return true; }))
        .command("is_closable", window_query([](WindowControl& w) -> nlohmann::json { return window_state(w).closable; }))
        .command("is_enabled", window_query([](WindowControl& w) -> nlohmann::json { return window_state(w).enabled; }))
        .command("is_always_on_top", window_query([](WindowControl& w) -> nlohmann::json { return window_state(w).always_on_top; }))
        .command("theme", window_query([](WindowControl& w) -> nlohmann::json {
                     // Any theme other than dark is reported as light.
                     return window_state(w).theme == WindowTheme::dark ? "dark" : "light";
                 }))
        .command("current_monitor", window_query([](WindowControl& w) -> nlohmann::json { return monitor_json(current_monitor(w)); }))
        .command("primary_monitor", window_query([](WindowControl& w) -> nlohmann::json { return monitor_json(primary_monitor(w)); }))
        .command("available_monitors", window_query([](WindowControl& w) -> nlohmann::json {
                     // Started as an array on purpose: a default JSON value is null, and a display
                     // without monitors would then answer null instead of [].
                     nlohmann::json monitors = nlohmann::json::array();
                     for (const Monitor& monitor : available_monitors(w)) monitors.push_back(monitor_json(monitor));
                     return monitors;
                 }))
        .command("monitor_from_point", monitor_from_point_command)
        .command("cursor_position", cursor_position_command)
        .command("get_all_windows", [](Invocation&& call) { call.responder.resolve(call.application.manager().window_labels()); })
        .command("show", window_action([](WindowControl& w) { w.show(); }))
        .command("hide", window_action([](WindowControl& w) { w.hide(); }))
        .command("set_focus", window_action([](WindowControl& w) { w.set_focus(); }))
        .command("minimize", window_action([](WindowControl& w) { w.minimize(); }))
        .command("unminimize", window_action([](WindowControl& w) { w.unminimize(); }))
        .command("maximize", window_action([](WindowControl& w) { w.maximize(); }))
        .command("toggle_maximize", window_action([](WindowControl& w) { w.toggle_maximize(); }))
        .command("internal_toggle_maximize", window_action([](WindowControl& w) { w.toggle_maximize(); }))
        .command("center", window_action([](WindowControl& w) { w.center(); }))
        .command("close", window_action([](WindowControl& w) { w.close(); }))
        .command("set_size", set_size)
        .command("start_dragging", start_dragging);
    return builder.build_framework_plugin();
}

// ---- webview ----

// Each window holds one web view under the window's own label.
std::unique_ptr<Plugin> webview_group() {
    PluginBuilder builder = group("webview");
    builder
        .command("get_all_webviews",
                 [](Invocation&& call) {
                     nlohmann::json webviews = nlohmann::json::array();
                     for (const std::string& label : call.application.manager().window_labels()) {
                         // As webviews is an array, the braces are appended as one object. A
                         // window labelled "main" gives {"windowLabel":"main","label":"main"}.
                         webviews.push_back({{"windowLabel", label}, {"label", label}});
                     }
                     call.responder.resolve(std::move(webviews));
                 })
        .command("webview_position", window_query([](WindowControl& w) -> nlohmann::json { return position_json(webview_position(w)); }))
        .command("webview_size", window_query([](WindowControl& w) -> nlohmann::json { return size_json(webview_size(w)); }));
    return builder.build_framework_plugin();
}

// ---- event ----

std::optional<std::uint32_t> unsigned_argument(const nlohmann::json& args, const char* key) {
    // Accepts whole numbers from 0 to 4294967295 and gives nothing for an absent key, a negative
    // number, a fraction or a larger value. The comparison is made at 64 bits, before get narrows
    // the number.
    if (!args.contains(key) || !args[key].is_number_unsigned() || args[key].get<std::uint64_t>() > UINT32_MAX) return std::nullopt;
    return args[key].get<std::uint32_t>();
}

// Checks only that the event is a string. emit and emit_to test the name's form themselves, while
// listen passes on whatever error the registry returns.
std::optional<std::string> event_argument(const Invocation& call) {
    const auto& args = json_of(call);
    if (!args.contains("event") || !args["event"].is_string()) return std::nullopt;
    return args["event"].get<std::string>();
}

void listen(Invocation&& call) {
    const auto& args = json_of(call);
    auto event = event_argument(call);
    if (!event) return call.responder.reject(argument_error(call, "event", "a text"));
    auto handler = unsigned_argument(args, "handler");
    if (!handler) return call.responder.reject(argument_error(call, "handler", "a callback id"));
    // Leaving the target out means listening with the kind Any. The default covers only an absent
    // key; a target that is present, even as null, goes to the parser as it is.
    auto target = parse_event_target(args.value("target", nlohmann::json{{"kind", "Any"}}));
    if (!target) return call.responder.reject(target.error().message);
    auto id = call.application.manager().events().listen(*event, target.value(), *handler, call.webview);
    if (!id) return call.responder.reject(id.error().message);
    // The page needs this id to stop listening: unlisten expects it as eventId together with the
    // same event argument.
    call.responder.resolve(id.value());
}

void unlisten(Invocation&& call) {
    auto event = event_argument(call);
    if (!event) return call.responder.reject(argument_error(call, "event", "a text"));
    auto id = unsigned_argument(json_of(call), "eventId");
    if (!id) return call.responder.reject(argument_error(call, "eventId", "an event id"));
    // Both arguments must have the right type before the registry is touched. No result is
    // examined afterwards, so the page gets null without learning whether a listener was removed.
    call.application.manager().events().unlisten(*event, *id);
    call.responder.resolve(nullptr);
}

void emit(Invocation&& call) {
    auto event = event_argument(call);
    // The empty test must come first, because the name check dereferences the optional.
    if (!event || !is_valid_event_name(*event)) return call.responder.reject(argument_error(call, "event", "a valid event name"));
    // An event sent without a payload carries null.
    call.application.manager().events().emit(*event, json_of(call).value("payload", nlohmann::json()));
    call.responder.resolve(nullptr);
}

void emit_to(Invocation&& call) {
    auto event = event_argument(call);
    if (!event || !is_valid_event_name(*event)) return call.responder.reject(argument_error(call, "event", "a valid event name"));
    // Unlike listen, there is no default kind: an absent target is handed to the parser as null.
    auto target = parse_event_target(json_of(call).value("target", nlohmann::json()));
    if (!target) return call.responder.reject(target.error().message);
    const nlohmann::json payload = json_of(call).value("payload", nlohmann::json());
    EventListenerRegistry& events = call.application.manager().events();
    // Only the kind any is told apart. For the other kinds the label alone selects the receivers,
    // and the kind itself is not passed on.
    if (target.value().kind == EventTarget::Kind::any) {
        events.emit(*event, payload);
    } else {
        events.emit_to(target.value().label, *event, payload);
    }
    call.responder.resolve(nullptr);
}

// ---- app ----

std::unique_ptr<Plugin> app_group() {
    PluginBuilder builder = group("app");
    // These commands take no arguments and ignore any that are sent. The values are read from the
    // manager when the call arrives, not when the plug-in is built.
    builder.command("version", [](Invocation&& call) { call.responder.resolve(call.application.manager().configuration.version); })
        .command("name", [](Invocation&& call) { call.responder.resolve(call.application.manager().package_info.name); })
        .command("identifier", [](Invocation&& call) { call.responder.resolve(call.application.manager().configuration.identifier); })
        .command("framework_version", [](Invocation&& call) { call.responder.resolve(std::string(framework_version)); });
    return builder.build_framework_plugin();
}

std::unique_ptr<Plugin> resources_group() {
    PluginBuilder builder = group("resources");
    builder.command("close", [](Invocation&& call) {
        auto rid = unsigned_argument(json_of(call), "rid");
        if (!rid) return call.responder.reject(argument_error(call, "rid", "a resource id"));
        // close reports whether it accepted the id, so an unknown one is rejected by number, as in
        // "resource id 7 not found", instead of being resolved quietly.
        if (!call.application.manager().resources().close(*rid)) return call.responder.reject("resource id " + std::to_string(*rid) + " not found");
        call.responder.resolve(nullptr);
    });
    return builder.build_framework_plugin();
}

}  // namespace

std::string not_supported_error(std::string_view command) { return std::string(command) + " is not supported on this platform"; }

// The caller owns the returned plug-ins. path, image and menu register no commands, so that calls
// to them get the unsupported error from the group's fallback. The channel plug-in is not in this
// list and has to be obtained through channel_plugin.
std::vector<std::unique_ptr<Plugin>> core_command_groups() {
    std::vector<std::unique_ptr<Plugin>> groups;
    groups.push_back(group("path").build_framework_plugin());
    groups.push_back(group("event")
                         .command("listen", listen)
                         .command("unlisten", unlisten)
                         .command("emit", emit)
                         .command("emit_to", emit_to)
                         .build_framework_plugin());
    groups.push_back(window_group());
    groups.push_back(webview_group());
    groups.push_back(app_group());
    groups.push_back(resources_group());
    groups.push_back(group("image").build_framework_plugin());
    groups.push_back(group("menu").build_framework_plugin());
    return groups;
}

std::unique_ptr<Plugin> channel_plugin() {
    return PluginBuilder(std::string(channel_plugin_name))
        .command("fetch",
                 [](Invocation&& call) {
                     // The id travels in a header and not in the payload. The lookup is by exact
                     // name, and a BridgeRequest keeps its header names in lower case.
                     auto header = call.headers.find(std::string(channel_id_header));
                     std::uint32_t id = 0;
                     // The comparison with end() guards the reads of header->second that follow
                     // it. Comparing the stop position with the end of the text refuses trailing
                     // characters: "12x" stops at the x and names no id.
                     const bool named = header != call.headers.end() &&
                                        std::from_chars(header->second.data(), header->second.data() + header->second.size(), id).ptr ==
                                            header->second.data() + header->second.size();
                     if (!named) return call.responder.reject("the channel fetch names no message id");
                     auto message = call.application.manager().channel_messages()->take(id);
                     if (!message) return call.responder.reject("no channel message with id " + std::to_string(id));
                     // The stored message is moved straight into the response body, so one that
                     // holds bytes can go out as bytes.
                     call.responder.answer(CommandResponse{true, std::move(*message)});
                 })
        .build_framework_plugin();
}

}  // namespace paldrix
