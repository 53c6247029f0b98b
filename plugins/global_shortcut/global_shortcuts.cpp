/*
 * Keeps the list of registered shortcuts in step with the key grabs that back them. Registration
 * parses all texts, makes the grabber if needed, grabs the keys and only then records them; key
 * events come back through deliver, which looks up the registration and calls its handler. A
 * registration exists only after grabber_ was made, so the removal paths use grabber_ without a
 * null check.
 */
#include "plugins/global_shortcut/global_shortcuts.h"

#include <algorithm>
#include <utility>

#include "plugins/global_shortcut/shortcut_failures.h"

namespace paldrix {

GlobalShortcuts::GlobalShortcuts(KeyGrabberFactory make_grabber) : make_grabber_(std::move(make_grabber)) {}

// Runs before the members are destroyed, so grabber_ is still there to release the keys.
GlobalShortcuts::~GlobalShortcuts() { unregister_all(); }

// A failure leaves grabber_ null, so the next registration tries again.
Result<void> GlobalShortcuts::ensure_grabber() {
    if (grabber_) return success();
    // Capturing this is sound because this object owns the grabber and cannot be copied.
    auto grabber = make_grabber_([this](const Accelerator& accelerator, ShortcutState state) { deliver(accelerator, state); });
    if (!grabber) return grabber.error();
    grabber_ = std::move(grabber).value();
    return success();
}

// The pointer leads into registrations_, so adding or erasing an entry may invalidate it.
const GlobalShortcuts::Registration* GlobalShortcuts::find(const Accelerator& accelerator) const {
    const auto found = std::find_if(registrations_.begin(), registrations_.end(),
                                    [&](const Registration& registration) { return registration.accelerator == accelerator; });
    return found == registrations_.end() ? nullptr : &*found;
}

Result<void> GlobalShortcuts::register_shortcuts(const std::vector<std::string>& accelerators, ShortcutHandler handler) {
    if (accelerators.empty()) return Error{"No shortcut was given to register.", shortcut_failure::invalid};

    std::vector<Accelerator> parsed;
    for (const auto& text : accelerators) {
        auto accelerator = parse_accelerator(text);
        if (!accelerator) return accelerator.error();
        // Equality looks at modifiers and keysym, not at the text. Searching parsed as well
        // catches a repeat within one call: in "Control+K", "control+k" the second is refused
        // before any key is grabbed.
        if (find(accelerator.value()) || std::find(parsed.begin(), parsed.end(), accelerator.value()) != parsed.end()) {
            return Error{"The shortcut " + accelerator.value().text + " is already registered.", shortcut_failure::registered};
        }
        parsed.push_back(std::move(accelerator).value());
    }
    if (auto ready = ensure_grabber(); !ready) return ready;

    // If the third grab fails, index is 2 and the combinations at 0 and 1 are released. Nothing
    // has been recorded yet, so registrations_ needs no undoing.
    for (std::size_t index = 0; index < parsed.size(); ++index) {
        if (auto grabbed = grabber_->grab(parsed[index]); !grabbed) {
            // All or nothing: release what this call already took.
            for (std::size_t done = 0; done < index; ++done) grabber_->ungrab(parsed[done]);
            return grabbed;
        }
    }
    const auto shared_handler = std::make_shared<const ShortcutHandler>(std::move(handler));
    for (auto& accelerator : parsed) {
        // Ids follow list order and are not handed back on removal: two shortcuts registered first
        // get 1 and 2, and the next gets 3 even if both are gone.
        registrations_.push_back(Registration{next_id_++, std::move(accelerator), shared_handler});
    }
    return success();
}

Result<void> GlobalShortcuts::unregister(const std::vector<std::string>& accelerators) {
    // Parsing everything first means that one bad text removes nothing.
    std::vector<Accelerator> parsed;
    for (const auto& text : accelerators) {
        auto accelerator = parse_accelerator(text);
        if (!accelerator) return accelerator.error();
        parsed.push_back(std::move(accelerator).value());
    }
    for (const auto& accelerator : parsed) {
        const auto found = std::find_if(registrations_.begin(), registrations_.end(),
                                        [&](const Registration& registration) { return registration.accelerator == accelerator; });
        // Also covers a combination listed twice, since the first pass has already erased it.
        if (found == registrations_.end()) continue;
        grabber_->ungrab(found->accelerator);
        registrations_.erase(found);
    }
    return success();
}

void GlobalShortcuts::unregister_all() {
    for (const auto& registration : registrations_) grabber_->ungrab(registration.accelerator);
    registrations_.clear();
}

Result<bool> GlobalShortcuts::is_registered(const std::string& text) const {
    auto accelerator = parse_accelerator(text);
    if (!accelerator) return accelerator.error();
    return find(accelerator.value()) != nullptr;
}

void GlobalShortcuts::deliver(const Accelerator& accelerator, ShortcutState state) {
    // An event whose combination is no longer registered is dropped.
    const Registration* registration = find(accelerator);
    if (!registration) return;
    // Copies, because the handler may unregister this very shortcut while it runs.
    const ShortcutEvent event{registration->accelerator.text, registration->id, state};
    const auto handler = registration->handler;
    (*handler)(event);
}

}  // namespace paldrix
