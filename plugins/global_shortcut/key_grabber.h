#pragma once

#include <functional>
#include <memory>

#include "framework/result.hpp"
#include "plugins/global_shortcut/accelerator.h"

namespace paldrix {

enum class ShortcutState { Pressed, Released };

// The platform's system-wide key grab. A grabber reports each press and each release of a grabbed
// combination to its sink, on the main thread, with key auto-repeat already collapsed.
class KeyGrabber {
public:
    using KeySink = std::function<void(const Accelerator&, ShortcutState)>;

    virtual ~KeyGrabber() = default;
    // Refuses a combination that another program holds, or whose key this keyboard lacks.
    virtual Result<void> grab(const Accelerator& accelerator) = 0;
    virtual void ungrab(const Accelerator& accelerator) = 0;
};

using KeyGrabberFactory = std::function<Result<std::unique_ptr<KeyGrabber>>(KeyGrabber::KeySink)>;

// The X11 grabber on GDK's display. Fails when GDK has no X11 display open.
Result<std::unique_ptr<KeyGrabber>> make_x11_key_grabber(KeyGrabber::KeySink sink);

}  // namespace paldrix
