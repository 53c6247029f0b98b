#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/result.hpp"
#include "plugins/global_shortcut/accelerator.h"
#include "plugins/global_shortcut/key_grabber.h"

namespace paldrix {

struct ShortcutEvent {
    std::string shortcut;  // the combination as this program writes it, e.g. "Control+K"
    std::uint32_t id = 0;  // the registration's id, fixed while it lasts
    ShortcutState state = ShortcutState::Pressed;
};

using ShortcutHandler = std::function<void(const ShortcutEvent&)>;

// The global-shortcut plug-in's work: system-wide shortcuts that report presses and releases to
// the handler given at registration. Main thread only.
class GlobalShortcuts {
public:
    // The grabber is made at the first registration, so that the plug-in can exist (and answer
    // with a clear error) where the platform offers no global key grab.
    explicit GlobalShortcuts(KeyGrabberFactory make_grabber = make_x11_key_grabber);
    ~GlobalShortcuts();
    GlobalShortcuts(const GlobalShortcuts&) = delete;
    GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

    // Registers every accelerator with one handler, or none of them: a text that does not parse,
    // a combination already registered here or held by another program refuses the whole call.
    Result<void> register_shortcuts(const std::vector<std::string>& accelerators, ShortcutHandler handler);
    // Removes the given shortcuts; one that is not registered is passed over.
    Result<void> unregister(const std::vector<std::string>& accelerators);
    void unregister_all();
    Result<bool> is_registered(const std::string& accelerator) const;

private:
    struct Registration {
        std::uint32_t id;
        Accelerator accelerator;
        std::shared_ptr<const ShortcutHandler> handler;
    };

    Result<void> ensure_grabber();
    void deliver(const Accelerator& accelerator, ShortcutState state);
    const Registration* find(const Accelerator& accelerator) const;

    KeyGrabberFactory make_grabber_;
    std::unique_ptr<KeyGrabber> grabber_;
    std::vector<Registration> registrations_;
    std::uint32_t next_id_ = 1;
};

}  // namespace paldrix
