// The global key grab on X11: passive grabs on the root window of GDK's own display connection,
// read through a GDK event filter, so that everything runs on the main thread inside GTK's loop.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "framework/gobject_ptr.hpp"
#include "plugins/global_shortcut/key_grabber.h"
#include "plugins/global_shortcut/shortcut_failures.h"

namespace paldrix {
namespace {

// The modifiers an accelerator can name; any other state bit (Caps Lock, Num Lock, pointer
// buttons) is ignored when a key event is matched.
constexpr unsigned kSignificantModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

unsigned x11_modifiers(std::uint8_t modifiers) {
    unsigned mask = 0;
    if (modifiers & kModifierShift) mask |= ShiftMask;
    if (modifiers & kModifierControl) mask |= ControlMask;
    if (modifiers & kModifierAlt) mask |= Mod1Mask;
    if (modifiers & kModifierSuper) mask |= Mod4Mask;
    return mask;
}

// The modifier bit that Num Lock sets on this server's keyboard map (usually Mod2).
unsigned num_lock_mask(Display* display) {
    const KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(display);
    unsigned mask = 0;
    for (int modifier = 0; modifier < 8 && num_lock != 0 && mask == 0; ++modifier) {
        for (int slot = 0; slot < map->max_keypermod; ++slot) {
            if (map->modifiermap[modifier * map->max_keypermod + slot] == num_lock) {
                mask = 1u << modifier;
                break;
            }
        }
    }
    XFreeModifiermap(map);
    return mask != 0 ? mask : Mod2Mask;
}

class X11KeyGrabber final : public KeyGrabber {
public:
    X11KeyGrabber(GdkDisplay* display, KeySink sink)
        : display_(GObjectPtr<GdkDisplay>::ref(display)),
          xdisplay_(gdk_x11_display_get_xdisplay(display)),
          root_(GObjectPtr<GdkWindow>::ref(gdk_screen_get_root_window(gdk_display_get_default_screen(display)))),
          root_xid_(gdk_x11_window_get_xid(root_.get())),
          sink_(std::move(sink)) {
        const unsigned num_lock = num_lock_mask(xdisplay_);
        lock_variants_ = {0u, LockMask, num_lock, LockMask | num_lock};
        // With detectable auto-repeat a held key sends presses without releases in between;
        // where the server cannot, filter_event drops the release/press pairs instead.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(xdisplay_, True, &supported);
        gdk_window_add_filter(root_.get(), &X11KeyGrabber::filter, this);
    }

    ~X11KeyGrabber() override {
        gdk_window_remove_filter(root_.get(), &X11KeyGrabber::filter, this);
        for (const auto& grab : grabs_) release(grab.keycode, grab.modifiers);
    }

    X11KeyGrabber(const X11KeyGrabber&) = delete;
    X11KeyGrabber& operator=(const X11KeyGrabber&) = delete;

    Result<void> grab(const Accelerator& accelerator) override {
        const KeyCode keycode = XKeysymToKeycode(xdisplay_, accelerator.keysym);
        if (keycode == 0) {
            return Error{"The shortcut " + accelerator.text + " cannot be registered: its key is not on this keyboard.", shortcut_failure::key_missing};
        }
        const unsigned modifiers = x11_modifiers(accelerator.modifiers);

        // A grab that another client holds fails asynchronously with BadAccess; the trap syncs
        // with the server and reports it here instead of letting GDK abort the program.
        gdk_x11_display_error_trap_push(display_.get());
        for (const unsigned variant : lock_variants_) {
            XGrabKey(xdisplay_, keycode, modifiers | variant, root_xid_, False, GrabModeAsync, GrabModeAsync);
        }
        const int error = gdk_x11_display_error_trap_pop(display_.get());
        if (error != 0) {
            release(keycode, modifiers);
            if (error == BadAccess) {
                return Error{"The shortcut " + accelerator.text + " is already in use by another program.", shortcut_failure::taken};
            }
            // Servers report some grabs that another client holds with errors other than BadAccess.
            return Error{"The shortcut " + accelerator.text + " could not be registered (X error " + std::to_string(error) + ").",
                         shortcut_failure::taken};
        }
        grabs_.push_back(Grab{accelerator, keycode, modifiers, false});
        return success();
    }

    void ungrab(const Accelerator& accelerator) override {
        const auto found = std::find_if(grabs_.begin(), grabs_.end(), [&](const Grab& grab) { return grab.accelerator == accelerator; });
        if (found == grabs_.end()) return;
        release(found->keycode, found->modifiers);
        grabs_.erase(found);
    }

private:
    struct Grab {
        Accelerator accelerator;
        KeyCode keycode;
        unsigned modifiers;
        bool pressed;
    };

    // Synchronous, so that the key is free for other programs as soon as this returns.
    void release(KeyCode keycode, unsigned modifiers) {
        gdk_x11_display_error_trap_push(display_.get());
        for (const unsigned variant : lock_variants_) XUngrabKey(xdisplay_, keycode, modifiers | variant, root_xid_);
        XSync(xdisplay_, False);
        gdk_x11_display_error_trap_pop_ignored(display_.get());
    }

    // Without detectable auto-repeat, a held key sends a release and a press with the same time
    // stamp; that release belongs to the repeat, not to the user letting go.
    bool is_repeat_release(const XKeyEvent& release) const {
        if (XEventsQueued(xdisplay_, QueuedAfterReading) == 0) return false;
        XEvent next;
        XPeekEvent(xdisplay_, &next);
        return next.type == KeyPress && next.xkey.keycode == release.keycode && next.xkey.time == release.time;
    }

    std::optional<std::pair<Accelerator, ShortcutState>> translate(const XKeyEvent& key, bool is_press) {
        if (is_press) {
            const unsigned state = key.state & kSignificantModifiers;
            for (auto& grab : grabs_) {
                if (grab.keycode != key.keycode || grab.modifiers != state) continue;
                if (grab.pressed) return std::nullopt;  // auto-repeat of a held combination
                grab.pressed = true;
                return std::pair{grab.accelerator, ShortcutState::Pressed};
            }
            return std::nullopt;
        }
        if (is_repeat_release(key)) return std::nullopt;
        // Modifiers may already be up when the key is let go, so a release matches by key alone.
        for (auto& grab : grabs_) {
            if (grab.keycode != key.keycode || !grab.pressed) continue;
            grab.pressed = false;
            return std::pair{grab.accelerator, ShortcutState::Released};
        }
        return std::nullopt;
    }

    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
        auto* self = static_cast<X11KeyGrabber*>(data);
        const auto* event = static_cast<const XEvent*>(native);
        if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
        if (event->xkey.window != self->root_xid_) return GDK_FILTER_CONTINUE;
        // Translate first, deliver after: the sink may ungrab and so change grabs_.
        const auto translated = self->translate(event->xkey, event->type == KeyPress);
        if (!translated) return GDK_FILTER_REMOVE;
        try {
            self->sink_(translated->first, translated->second);
        } catch (...) {
            // No exception may unwind through GDK's event dispatch.
            g_critical("A global-shortcut handler threw an exception");
        }
        return GDK_FILTER_REMOVE;
    }

    GObjectPtr<GdkDisplay> display_;
    Display* xdisplay_;
    GObjectPtr<GdkWindow> root_;
    Window root_xid_;
    KeySink sink_;
    std::array<unsigned, 4> lock_variants_{};
    std::vector<Grab> grabs_;
};

}  // namespace

Result<std::unique_ptr<KeyGrabber>> make_x11_key_grabber(KeyGrabber::KeySink sink) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) {
        return Error{"Global shortcuts need an X11 display, and none is open.", shortcut_failure::no_display};
    }
    return std::unique_ptr<KeyGrabber>(std::make_unique<X11KeyGrabber>(display, std::move(sink)));
}

}  // namespace paldrix
