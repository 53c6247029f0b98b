#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/result.hpp"

namespace paldrix {

class WebviewHandle;

// The event the window system emits on every change of a window's inner size; payload {width, height}
// in physical pixels.
inline constexpr std::string_view window_resized_event = "window:resized";

struct EventTarget {
    enum class Kind { any, any_label, window };
    Kind kind = Kind::any;
    std::string label;
};

// Reads {kind: "Any"} | {kind: "AnyLabel", label} | {kind: "Window", label}.
Result<EventTarget> parse_event_target(const nlohmann::json& value);

// Letters, digits, '-', '/', ':' and '_' only, and not empty.
bool is_valid_event_name(std::string_view name);

// The page's event listeners: who listens to which event, for which target, through which callback id
// in which web view. Safe from any thread; deliveries run on the main thread.
class EventListenerRegistry {
public:
    Result<std::uint32_t> listen(std::string event, EventTarget target, std::uint32_t handler,
                                 std::shared_ptr<WebviewHandle> webview);
    void unlisten(std::string_view event, std::uint32_t event_id);

    // To every listener of the event.
    void emit(std::string_view event, const nlohmann::json& payload);
    // To the listeners of the event whose target is "Any" or names the given label.
    void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload);

private:
    struct Listener {
        std::string event;
        std::uint32_t id;
        EventTarget target;
        std::uint32_t handler;
        std::weak_ptr<WebviewHandle> webview;
    };

    void deliver(std::string_view event, const nlohmann::json& payload, const std::optional<std::string>& label);

    std::mutex mutex_;
    std::uint32_t next_id_ = 1;
    std::vector<Listener> listeners_;
};

}  // namespace paldrix
