// Runs under a private Xvfb server (tools/test-support/with-xvfb.sh); keys are typed with xdotool,
// which goes through the server exactly as a keyboard would.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "plugins/global_shortcut/global_shortcuts.h"
#include "plugins/global_shortcut/shortcut_failures.h"
#include "tools/test-support/desktop_plugins_main_loop.h"

namespace paldrix {
namespace {

using testing::run_main_loop_until;

// Only starts the program and returns: g_spawn_async does not wait for it, so a test must run the
// main loop afterwards to see the key events. The assertion covers the start alone, not the exit
// status.
void xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    // The pointers refer to the strings' own buffers, so the program name has to be inserted
    // first: growing the vector later could move the strings. The closing null marks the end of
    // the list for the spawn call.
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error))
        << (error ? error->message : "");
}

// Collects events in the order they are delivered. The handler keeps a plain pointer to this
// object, so the recorder must stay alive and in place while a shortcut can still fire.
struct Recorder {
    std::vector<ShortcutEvent> events;
    ShortcutHandler handler() {
        return [this](const ShortcutEvent& event) { events.push_back(event); };
    }
    // Returns as soon as at least count events are there. Surplus events may still follow, so a
    // test that needs an exact number has to keep the loop running and count again.
    bool wait_for(std::size_t count) {
        return run_main_loop_until([&] { return events.size() >= count; });
    }
};

// Another X client: a connection of its own that can hold a key grab, as another program would.
class OtherClient {
public:
    OtherClient() : display_(XOpenDisplay(nullptr)) {}
    ~OtherClient() { XCloseDisplay(display_); }

    // Answers whether the server accepted the grab. Xlib's error handler is process-wide, so
    // GDK's own handler is put back at once.
    bool grab(KeySym keysym, unsigned modifiers) {
        failed_ = false;
        const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) {
            failed_ = true;
            return 0;
        });
        // The request is sent without waiting for an answer, so a refusal arrives later as an X
        // error and not as a return value. For the server, a grab is the pair of keycode and exact
        // modifier state.
        XGrabKey(display_, XKeysymToKeycode(display_, keysym), modifiers, DefaultRootWindow(display_), False,
                 GrabModeAsync, GrabModeAsync);
        // Forces a round trip, so an error for the grab reaches the temporary handler before the
        // previous one is restored. Without it, failed_ could still be false for a refused grab.
        XSync(display_, False);
        XSetErrorHandler(previous);
        return !failed_;
    }

private:
    Display* display_;
    // Static because Xlib takes a plain function pointer: the lambda that sets it cannot capture
    // this object.
    static inline bool failed_ = false;
};

class GlobalShortcutsX11Test : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. gtk_init_check reports a missing display
    // through its return value, where gtk_init would end the process.
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X11 display"; }

    GlobalShortcuts shortcuts;
    Recorder recorder;
};

TEST_F(GlobalShortcutsX11Test, OnePressAndReleaseGiveOnePressedAndOneReleased) {
    ASSERT_TRUE(shortcuts.register_shortcuts({"CmdOrCtrl+K"}, recorder.handler()));
    // The query uses another spelling than the registration. CmdOrCtrl, Ctrl and Control name the
    // same combination here, and events report it as Control+K.
    EXPECT_TRUE(shortcuts.is_registered("Control+K").value());

    xdotool({"key", "ctrl+k"});
    ASSERT_TRUE(recorder.wait_for(2));
    EXPECT_EQ(recorder.events[0].shortcut, "Control+K");
    EXPECT_EQ(recorder.events[0].state, ShortcutState::Pressed);
    EXPECT_EQ(recorder.events[1].state, ShortcutState::Released);
    // The id ties the release to its press.
    EXPECT_EQ(recorder.events[0].id, recorder.events[1].id);
}

TEST_F(GlobalShortcutsX11Test, NumLockAndCapsLockDoNotHideTheShortcut) {
    ASSERT_TRUE(shortcuts.register_shortcuts({"Ctrl+Shift+F5"}, recorder.handler()));
    // Both locks count as modifiers in X, and a key grab matches the modifier state exactly, so a
    // grab of Control+Shift+F5 alone would miss this press. The locks are toggled back at the end,
    // so that later tests start as this one did.
    xdotool({"key", "Num_Lock", "Caps_Lock", "ctrl+shift+F5", "Num_Lock", "Caps_Lock"});
    ASSERT_TRUE(recorder.wait_for(2));
    EXPECT_EQ(recorder.events[0].shortcut, "Control+Shift+F5");
    EXPECT_EQ(recorder.events[0].state, ShortcutState::Pressed);
    EXPECT_EQ(recorder.events[1].state, ShortcutState::Released);
}

TEST_F(GlobalShortcutsX11Test, AHeldCombinationIsOnePress) {
    ASSERT_TRUE(shortcuts.register_shortcuts({"Alt+Shift+Space"}, recorder.handler()));
    // Held well past the server's auto-repeat delay (660 ms by default).
    xdotool({"keydown", "alt+shift+space", "sleep", "1.2", "keyup", "alt+shift+space", "key", "alt+shift+space"});
    ASSERT_TRUE(recorder.wait_for(4));
    // The condition is never true, so the loop runs for the full 200 ms. That gives repeats a
    // chance to show up: two presses and two releases make 4 events, and a repeat passed on as a
    // press would make more.
    run_main_loop_until([] { return false; }, std::chrono::milliseconds(200));
    ASSERT_EQ(recorder.events.size(), 4u);
    EXPECT_EQ(recorder.events[0].state, ShortcutState::Pressed);
    EXPECT_EQ(recorder.events[1].state, ShortcutState::Released);
    EXPECT_EQ(recorder.events[2].state, ShortcutState::Pressed);
    EXPECT_EQ(recorder.events[3].state, ShortcutState::Released);
}

TEST_F(GlobalShortcutsX11Test, AKeyHeldByAnotherProgramIsRefusedAndNothingStaysRegistered) {
    OtherClient other;
    // The other client has to grab first: the server refuses a second client the same key with the
    // same modifiers.
    ASSERT_TRUE(other.grab(XK_j, ControlMask));

    const auto refused = shortcuts.register_shortcuts({"Ctrl+J"}, recorder.handler());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "The shortcut Control+J is already in use by another program.");
    EXPECT_EQ(refused.error().code, shortcut_failure::taken);
    EXPECT_FALSE(shortcuts.is_registered("Ctrl+J").value());

    // All or nothing: the free combination of the same call is released again.
    ASSERT_FALSE(shortcuts.register_shortcuts({"Ctrl+L", "Ctrl+J"}, recorder.handler()));
    EXPECT_FALSE(shortcuts.is_registered("Ctrl+L").value());
    // is_registered shows only what this object reports. A grab from the other connection proves
    // that the server holds no grab for Control+L any more.
    EXPECT_TRUE(other.grab(XK_l, ControlMask)) << "Control+L is still grabbed after the refused call";
}

TEST_F(GlobalShortcutsX11Test, UnregisteredShortcutsAreNoLongerDelivered) {
    ASSERT_TRUE(shortcuts.register_shortcuts({"Ctrl+K", "Ctrl+F9"}, recorder.handler()));
    // The different spelling still counts as the same combination. The failure code is registered,
    // not taken, which tells a repeat within this object from a grab by another program.
    const auto again = shortcuts.register_shortcuts({"Control+K"}, recorder.handler());  // already registered here
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, shortcut_failure::registered);
    shortcuts.unregister_all();
    EXPECT_FALSE(shortcuts.is_registered("Ctrl+K").value());

    ASSERT_TRUE(shortcuts.register_shortcuts({"Ctrl+M"}, recorder.handler()));
    // Control+F9 is already gone through unregister_all, yet the call succeeds: asking to remove a
    // combination that is not registered is no failure.
    ASSERT_TRUE(shortcuts.unregister({"Ctrl+F9", "Ctrl+M"}));
    ASSERT_TRUE(shortcuts.register_shortcuts({"Ctrl+N"}, recorder.handler()));
    // Events arrive in order, so once Control+N is through, Control+K and Control+M would have been.
    xdotool({"key", "ctrl+k", "ctrl+m", "ctrl+n"});
    ASSERT_TRUE(recorder.wait_for(2));
    for (const auto& event : recorder.events) EXPECT_EQ(event.shortcut, "Control+N");
}

TEST_F(GlobalShortcutsX11Test, AHandlerMayUnregisterWhileItRuns) {
    // The handler removes the very registration it is called through, so the delivery has to cope
    // with its registrations changing during the call.
    ASSERT_TRUE(shortcuts.register_shortcuts({"Ctrl+Y"}, [&](const ShortcutEvent& event) {
        recorder.events.push_back(event);
        shortcuts.unregister_all();
    }));
    xdotool({"key", "ctrl+y"});
    // Waits for the press alone, since the release comes after the shortcut is gone and need not
    // be delivered.
    ASSERT_TRUE(recorder.wait_for(1));
    EXPECT_FALSE(shortcuts.is_registered("Ctrl+Y").value());
}

}  // namespace
}  // namespace paldrix
