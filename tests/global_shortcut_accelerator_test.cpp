/*
 * Checks how shortcut texts become a modifier mask, a keysym and one canonical spelling, and how a
 * shortcut event is turned into JSON. Two tables drive the parser tests: one pairs each accepted
 * text with its full result, the other pairs each refused text with a fragment of its error
 * message. The remaining tests compare parsed results with each other and check the event's JSON
 * fields. No test registers a shortcut or needs a display.
 */
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <string>

#include "plugins/global_shortcut/accelerator.h"
#include "plugins/global_shortcut/shortcut_failures.h"
#include "plugins/global_shortcut/shortcut_message.h"

namespace paldrix {
namespace {

// One accepted spelling and its expected result. The keysym of a letter is the lower-case one even
// though canonical shows it in upper case: "Ctrl+KeyQ" gives XK_q and "Control+Q".
struct Accepted {
    const char* text;
    std::uint8_t modifiers;
    std::uint32_t keysym;
    const char* canonical;
};

TEST(AcceleratorParser, AcceptsModifierNamesAndKeysInAnyCase) {
    const Accepted cases[] = {
        {"CommandOrControl+K", kModifierControl, XK_k, "Control+K"},
        {"CmdOrCtrl+Shift+k", kModifierControl | kModifierShift, XK_k, "Control+Shift+K"},
        {"Ctrl+Alt+Delete", kModifierControl | kModifierAlt, XK_Delete, "Control+Alt+Delete"},
        {"Alt+Shift+Space", kModifierAlt | kModifierShift, XK_space, "Alt+Shift+Space"},
        {"Option+Shift+Space", kModifierAlt | kModifierShift, XK_space, "Alt+Shift+Space"},
        {"Super+Enter", kModifierSuper, XK_Return, "Super+Enter"},
        {"Command+Return", kModifierSuper, XK_Return, "Super+Enter"},
        {"control+escape", kModifierControl, XK_Escape, "Control+Escape"},
        {"Shift+Tab", kModifierShift, XK_Tab, "Shift+Tab"},
        {"F1", kModifierNone, XK_F1, "F1"},
        {"Ctrl+F12", kModifierControl, XK_F12, "Control+F12"},
        {"Alt+F24", kModifierAlt, XK_F24, "Alt+F24"},
        {"Alt+7", kModifierAlt, XK_7, "Alt+7"},
        {"Ctrl+Digit3", kModifierControl, XK_3, "Control+3"},
        {"Ctrl+KeyQ", kModifierControl, XK_q, "Control+Q"},
        {"CommandOrControl+ARROWUP", kModifierControl, XK_Up, "Control+Up"},
        {"Ctrl+Left", kModifierControl, XK_Left, "Control+Left"},
        {"Ctrl+PageDown", kModifierControl, XK_Page_Down, "Control+PageDown"},
        {"Ctrl+Plus", kModifierControl, XK_plus, "Control+Plus"},
        {"Ctrl+,", kModifierControl, XK_comma, "Control+,"},
        {" Ctrl + Shift + K ", kModifierControl | kModifierShift, XK_k, "Control+Shift+K"},
        {"Shift+Ctrl+Shift+K", kModifierControl | kModifierShift, XK_k, "Control+Shift+K"},
    };
    // Modifiers form a bit mask, so order and repeats vanish: "Shift+Ctrl+Shift+K" sets two bits
    // and is written "Control+Shift+K".
    for (const auto& accepted : cases) {
        SCOPED_TRACE(accepted.text);
        const auto parsed = parse_accelerator(accepted.text);
        // ASSERT leaves the whole test at the first refused row, before value() is called on a
        // failed result; the trace names the row.
        ASSERT_TRUE(parsed) << parsed.error().message;
        EXPECT_EQ(parsed.value().modifiers, accepted.modifiers);
        EXPECT_EQ(parsed.value().keysym, accepted.keysym);
        EXPECT_EQ(parsed.value().text, accepted.canonical);
    }
}

// message_part is a fragment, so a row can pin the quoted faulty part without fixing the whole
// sentence.
struct Refused {
    const char* text;
    const char* message_part;
};

// Since "+" separates parts, "Ctrl++" ends in an empty part; the plus key has to be spelled
// "Plus". Function keys stop at F24 and take no leading zero, so "F25" and "F01" are unknown
// parts.
TEST(AcceleratorParser, RefusesEverythingElseWithATextNamingTheFault) {
    const Refused cases[] = {
        {"", "The shortcut is empty."},
        {"   ", "The shortcut is empty."},
        {"Ctrl+Shift", "has no key besides its modifiers"},
        {"Ctrl+K+J", "has more than one key, or a modifier after its key: \"J\""},
        {"K+Ctrl", "has more than one key, or a modifier after its key: \"Ctrl\""},
        {"Ctrl++", "has an empty part"},
        {"Ctrl+", "has an empty part"},
        {"+K", "has an empty part"},
        {"Hyper+K", "has an unknown part: \"Hyper\""},
        {"Ctrl+Banana", "has an unknown part: \"Banana\""},
        {"Ctrl+F0", "has an unknown part: \"F0\""},
        {"Ctrl+F25", "has an unknown part: \"F25\""},
        {"Ctrl+F01", "has an unknown part: \"F01\""},
        {"Ctrl+é", "has an unknown part"},
        {"AltGr+K", "has an unknown part: \"AltGr\""},
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.text);
        const auto parsed = parse_accelerator(refused.text);
        ASSERT_FALSE(parsed);
        EXPECT_NE(parsed.error().message.find(refused.message_part), std::string::npos) << parsed.error().message;
        EXPECT_EQ(parsed.error().code, shortcut_failure::invalid);
    }
}

TEST(AcceleratorParser, SpellingsOfOneCombinationAreEqual) {
    EXPECT_EQ(parse_accelerator("CmdOrCtrl+Shift+K").value(), parse_accelerator("shift+control+k").value());
    // Guards against an equality that looks at the key alone: both texts share K and differ only
    // in Shift.
    EXPECT_FALSE(parse_accelerator("Ctrl+K").value() == parse_accelerator("Ctrl+Shift+K").value());
}

TEST(ShortcutMessage, CarriesShortcutIdAndState) {
    EXPECT_EQ(shortcut_message({"Control+K", 3, ShortcutState::Pressed}),
              nlohmann::json({{"shortcut", "Control+K"}, {"id", 3}, {"state", "Pressed"}}));
    // The state travels as a word, not as the enum's number.
    EXPECT_EQ(shortcut_message({"Control+K", 3, ShortcutState::Released})["state"], "Released");
}

}  // namespace
}  // namespace paldrix
