// Runs with no display at all: GTK has opened no X11 connection.

#include <gtest/gtest.h>

#include "plugins/global_shortcut/global_shortcuts.h"
#include "plugins/global_shortcut/shortcut_failures.h"

namespace paldrix {
namespace {

TEST(GlobalShortcutsWithoutX11, RegisterFailsWithAClearTextAndNothingIsRegistered) {
    GlobalShortcuts shortcuts;
    const auto registered = shortcuts.register_shortcuts({"CmdOrCtrl+K"}, [](const ShortcutEvent&) {});
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error().message, "Global shortcuts need an X11 display, and none is open.");
    EXPECT_EQ(registered.error().code, shortcut_failure::no_display);
    EXPECT_FALSE(shortcuts.is_registered("Ctrl+K").value());
    shortcuts.unregister_all();  // nothing to do, and no grabber to do it with
}

TEST(GlobalShortcutsWithoutX11, AnUnparsableTextIsReportedBeforeTheMissingDisplay) {
    GlobalShortcuts shortcuts;
    const auto registered = shortcuts.register_shortcuts({"Ctrl+Nope"}, [](const ShortcutEvent&) {});
    ASSERT_FALSE(registered);
    EXPECT_NE(registered.error().message.find("unknown part: \"Nope\""), std::string::npos);
}

}  // namespace
}  // namespace paldrix
