// Test helper: holds a key combination with a passive grab on the root window, as another program
// that owns a global shortcut does, until its standard input closes. Prints "held" once the server
// has accepted the grab.
//
// Usage: x11_hold_key <key name> [control] [alt] [shift] [super]
//   for example: x11_hold_key j control alt

#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

namespace {

bool grab_refused = false;

int note_refusal(Display*, XErrorEvent*) {
    grab_refused = true;
    return 0;
}

unsigned modifier_named(const char* name) {
    if (std::strcmp(name, "control") == 0) return ControlMask;
    if (std::strcmp(name, "alt") == 0) return Mod1Mask;
    if (std::strcmp(name, "shift") == 0) return ShiftMask;
    if (std::strcmp(name, "super") == 0) return Mod4Mask;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: x11_hold_key <key name> [control] [alt] [shift] [super]\n");
        return 2;
    }
    unsigned modifiers = 0;
    for (int index = 2; index < argc; ++index) {
        const unsigned modifier = modifier_named(argv[index]);
        if (modifier == 0) {
            std::fprintf(stderr, "x11_hold_key: unknown modifier %s\n", argv[index]);
            return 2;
        }
        modifiers |= modifier;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x11_hold_key: cannot open the display\n");
        return 1;
    }
    const KeySym keysym = XStringToKeysym(argv[1]);
    const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (keycode == 0) {
        std::fprintf(stderr, "x11_hold_key: no key %s on this keyboard\n", argv[1]);
        XCloseDisplay(display);
        return 1;
    }
    XSetErrorHandler(note_refusal);
    XGrabKey(display, keycode, modifiers, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    if (grab_refused) {
        std::fprintf(stderr, "x11_hold_key: the grab was refused\n");
        XCloseDisplay(display);
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    XCloseDisplay(display);
    return 0;
}
