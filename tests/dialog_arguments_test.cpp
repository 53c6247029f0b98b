/*
 * Feeds JSON arguments, shaped as the page sends them, to the readers for the save, open and
 * message dialogs, and checks the options that come out. No dialog is opened and no state is
 * shared, so the tests can run in any order. Each reader returns either filled options or an
 * error, and the tests look at both: absent or null members fall back to defaults, overlong texts
 * are shortened, and members of the wrong type are refused with a message.
 */
#include <gtest/gtest.h>

#include "plugins/dialog/dialog_arguments.h"

namespace paldrix {
namespace {

using nlohmann::json;

TEST(DialogArguments, ReadsTheSaveOptionsThatThePageSends) {
    const auto options = save_dialog_options_from(json::parse(R"({
        "options": {"defaultPath": "聊天记录.md", "filters": [{"name": "Markdown files", "extensions": ["md"]}]}
    })"));
    ASSERT_TRUE(options) << options.error().message;
    EXPECT_EQ(options.value().default_path, std::optional<std::string>("聊天记录.md"));
    ASSERT_EQ(options.value().filters.size(), 1u);
    EXPECT_EQ(options.value().filters[0].name, "Markdown files");
    EXPECT_EQ(options.value().filters[0].extensions, std::vector<std::string>{"md"});
    EXPECT_FALSE(options.value().title);

    // The global API sends {options: {}} when called without options; null members are absent ones.
    const auto empty = save_dialog_options_from(json::parse(R"({"options": {"defaultPath": null}})"));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty.value().default_path);
    // Leaving out "options" altogether is accepted too, not only an empty or null-filled object.
    EXPECT_TRUE(save_dialog_options_from(json::object()));
}

TEST(DialogArguments, ReadsOpenAndMessageOptions) {
    // Two independent flags map to two enums: "multiple" sets how many entries can be picked,
    // "directory" sets what kind.
    const auto open = open_dialog_options_from(json::parse(R"({"options": {"multiple": true, "directory": true}})"));
    ASSERT_TRUE(open);
    EXPECT_EQ(open.value().selection, Selection::Multiple);
    EXPECT_EQ(open.value().target, OpenTarget::Folders);

    const auto message = message_dialog_options_from(json::parse(R"({"message": "确定删除？", "kind": "warning", "title": "Paldrix"})"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message.value().message, "确定删除？");
    EXPECT_EQ(message.value().kind, MessageKind::Warning);
    EXPECT_EQ(message.value().title, std::optional<std::string>("Paldrix"));
    // Without a "kind" the message counts as information. An empty message is still valid; only a
    // missing or non-text one is refused.
    EXPECT_EQ(message_dialog_options_from(json::parse(R"({"message": ""})")).value().kind, MessageKind::Info);
}

// The string constructor can repeat only a single char, so a character of several bytes needs this
// loop.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

TEST(DialogArguments, AMessageOrTitleTooLongToReadIsCutAtACharacter) {
    // The limit counts characters, not bytes. A text exactly at the limit stays whole; one
    // character more is cut back to the limit and gains three dots. The last text is 18,000,000
    // bytes long, and its expected result takes three bytes for each kept character plus the dots.
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {std::string(shown_text_limit, 'a'), std::string(shown_text_limit, 'a')},
        {std::string(shown_text_limit + 1, 'a'), std::string(shown_text_limit, 'a') + "..."},
        // Three bytes a character: the cut falls after whole characters, never inside one.
        {repeated("删", 6'000'000), repeated("删", shown_text_limit) + "..."},
    };
    for (const auto& [text, shown] : cases) {
        // The same text goes in as message and title, so one pass shows that both follow the same
        // rule.
        const auto options = message_dialog_options_from({{"message", text}, {"title", text}});
        ASSERT_TRUE(options);
        EXPECT_EQ(options.value().message, shown);
        EXPECT_EQ(options.value().title, std::optional<std::string>(shown));
    }
}

TEST(DialogArguments, RefusesMembersOfTheWrongShapeByName) {
    // Each row pairs arguments with a fragment of the expected error, so the wording around the
    // fragment may change. A filter without "extensions" gets the same text as "filters" that is
    // not a list, while a number among the extensions gets a message of its own.
    const std::pair<const char*, const char*> save_cases[] = {
        {R"([])", "\"arguments\" must be an object"},
        {R"({"options": "x.md"})", "\"options\" must be an object"},
        {R"({"options": {"defaultPath": 3}})", "\"defaultPath\" must be a text"},
        {R"({"options": {"filters": {"name": "md"}}})", "\"filters\" must be a list"},
        {R"({"options": {"filters": [{"name": "md"}]}})", "\"filters\" must be a list"},
        {R"({"options": {"filters": [{"name": "md", "extensions": [1]}]}})", "with texts as extensions"},
    };
    for (const auto& [arguments, message_part] : save_cases) {
        SCOPED_TRACE(arguments);
        const auto options = save_dialog_options_from(json::parse(arguments));
        ASSERT_FALSE(options);
        EXPECT_NE(options.error().message.find(message_part), std::string::npos) << options.error().message;
    }
    // Values are not converted: the text "yes" is no boolean and 1 is no message. A missing
    // message and an unknown kind are refused as well.
    EXPECT_FALSE(open_dialog_options_from(json::parse(R"({"options": {"multiple": "yes"}})")));
    EXPECT_FALSE(message_dialog_options_from(json::parse(R"({})")));
    EXPECT_FALSE(message_dialog_options_from(json::parse(R"({"message": 1})")));
    EXPECT_FALSE(message_dialog_options_from(json::parse(R"({"message": "x", "kind": "question"})")));
}

}  // namespace
}  // namespace paldrix
