/*
 * Keeps the page's event subscriptions and turns an emitted event into scripts for the web views
 * that subscribed. listen and unlisten edit one list under a mutex; emit and emit_to both go
 * through deliver, which picks the matching listeners under that mutex, builds a script for each
 * and hands the batch to the event loop. Web views are held weakly, so a listener does not keep
 * its page alive.
 */
#include "framework/event_registry.hpp"

#include <algorithm>
#include <cctype>

#include "framework/main_thread.hpp"
#include "framework/webview_handle.hpp"

namespace paldrix {

bool is_valid_event_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char character) {
        // isalnum is undefined for negative values, which a plain char holding a byte above 127
        // may have; the cast rules that out.
        return std::isalnum(static_cast<unsigned char>(character)) || character == '-' || character == '/' ||
               character == ':' || character == '_';
    });
}

Result<EventTarget> parse_event_target(const nlohmann::json& value) {
    if (!value.is_object() || !value.contains("kind") || !value["kind"].is_string()) {
        return Error{"the event target must be an object with a `kind`"};
    }
    const std::string& kind = value["kind"].get_ref<const std::string&>();
    // Returns before the label is looked at, so a label given beside "Any" is ignored. The other
    // two kinds need one.
    if (kind == "Any") return EventTarget{EventTarget::Kind::any, {}};
    const bool any_label = kind == "AnyLabel";
    if (!any_label && kind != "Window") return Error{"unknown event target kind `" + kind + "`"};
    if (!value.contains("label") || !value["label"].is_string()) return Error{"the event target `" + kind + "` needs a `label`"};
    return EventTarget{any_label ? EventTarget::Kind::any_label : EventTarget::Kind::window, value["label"].get<std::string>()};
}

Result<std::uint32_t> EventListenerRegistry::listen(std::string event, EventTarget target, std::uint32_t handler,
                                                    std::shared_ptr<WebviewHandle> webview) {
    if (!is_valid_event_name(event)) {
        return Error{"Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."};
    }
    std::lock_guard lock(mutex_);
    // Ids are shared by all events and taken under the lock. A refused name returns earlier and
    // uses none up.
    const std::uint32_t id = next_id_++;
    listeners_.push_back(Listener{std::move(event), id, std::move(target), handler, webview});
    return id;
}

void EventListenerRegistry::unlisten(std::string_view event, std::uint32_t event_id) {
    std::lock_guard lock(mutex_);
    // Both must match: an id paired with another event's name removes nothing, and an unknown pair
    // is no error.
    std::erase_if(listeners_, [&](const Listener& listener) { return listener.event == event && listener.id == event_id; });
}

void EventListenerRegistry::emit(std::string_view event, const nlohmann::json& payload) { deliver(event, payload, std::nullopt); }

void EventListenerRegistry::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
    deliver(event, payload, std::string(label));
}

void EventListenerRegistry::deliver(std::string_view event, const nlohmann::json& payload, const std::optional<std::string>& label) {
    struct Delivery {
        std::weak_ptr<WebviewHandle> webview;
        std::string script;
    };
    std::vector<Delivery> deliveries;
    {
        std::lock_guard lock(mutex_);
        for (const Listener& listener : listeners_) {
            if (listener.event != event) continue;
            // With no label every listener of the event passes. With label "main", targets of kind
            // any pass, as do any_label and window targets labelled "main"; a window target
            // labelled "settings" is skipped.
            if (label && listener.target.kind != EventTarget::Kind::any && listener.target.label != *label) continue;
            // The payload becomes script text here, so the batch needs neither the caller's
            // payload nor the list once the lock is released. A listener removed after this point
            // still gets this script.
            deliveries.push_back({listener.webview, deliver_script(listener.handler, {{"event", listener.event},
                                                                                     {"id", listener.id},
                                                                                     {"payload", payload}})});
        }
    }
    // Scripts run outside the lock: a page answering at once must be able to listen again.
    run_on_event_loop([deliveries = std::move(deliveries)] {
        for (const Delivery& delivery : deliveries) {
            // The web view may have gone between collecting and running; its script is then
            // dropped.
            if (auto webview = delivery.webview.lock()) webview->evaluate_script(delivery.script);
        }
    });
}

}  // namespace paldrix
