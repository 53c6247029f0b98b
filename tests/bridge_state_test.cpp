/*
 * Exercises the state behind the bridge to the page: channels, the queue for their large messages,
 * the resource table and the event listeners. Channels and listeners deliver by producing script
 * text, which the tests collect in vectors and compare or count. Ids can be checked as fixed
 * numbers because each test builds its own objects and their ids start at 1.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/channel.hpp"
#include "framework/event_registry.hpp"
#include "framework/resource_table.hpp"
#include "framework/webview_handle.hpp"

namespace paldrix {
namespace {

// Keeps each script instead of running it. One label serves as both web view and window name.
class RecordingWebview final : public WebviewHandle {
public:
    explicit RecordingWebview(std::string label) : label_(std::move(label)) {}
    const std::string& label() const override { return label_; }
    const std::string& window_label() const override { return label_; }
    std::string current_url() const override { return "paldrix://localhost/"; }
    void evaluate_script(const std::string& script) override { scripts.push_back(script); }
    std::vector<std::string> scripts;

private:
    std::string label_;
};

TEST(Channel, NumbersMessagesQueuesLargeOnesAndEndsOnce) {
    std::vector<std::string> scripts;
    auto queue = std::make_shared<ChannelMessageQueue>();
    Channel channel(42, queue, [&](std::string script) { scripts.push_back(std::move(script)); });

    channel.send("small");
    const std::string large(channel_inline_limit, 'x');
    // A text of exactly channel_inline_limit characters is already queued, and bytes are queued
    // even when there are just three. The small message takes index 0 but no queue id, so the
    // large text gets index 1 and id 1, the bytes 2 and 2.
    channel.send(large);
    channel.send_bytes({1, 2, 3});
    channel.close();
    channel.send("after the end");
    channel.close();

    // Six calls give four scripts: nothing is sent after the first close, and the second close
    // adds no end marker. The marker takes an index too, here 3.
    ASSERT_EQ(scripts.size(), 4u);
    EXPECT_EQ(scripts[0], R"(window.paldrixBridge.__deliver(42, {"index":0,"message":"small"}))");
    EXPECT_EQ(scripts[1], "window.paldrixBridge.__fetchChannelMessage(42, 1, 1)");
    EXPECT_EQ(scripts[2], "window.paldrixBridge.__fetchChannelMessage(42, 2, 2)");
    EXPECT_EQ(scripts[3], R"(window.paldrixBridge.__deliver(42, {"end":true,"index":3}))");

    EXPECT_EQ(std::get<nlohmann::json>(queue->take(1).value()), large);
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(queue->take(2).value()), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(queue->take(1));
}

TEST(Channel, ReadsOnlyTheChannelArgumentForm) {
    // 4294967295 is the largest 32-bit id. One more is refused, as are a missing number, trailing
    // characters, a missing prefix and a JSON number.
    EXPECT_EQ(parse_channel_argument("__CHANNEL__:4294967295"), 4294967295u);
    for (const nlohmann::json& value : {nlohmann::json("__CHANNEL__:"), nlohmann::json("__CHANNEL__:12x"),
                                        nlohmann::json("__CHANNEL__:4294967296"), nlohmann::json("12"), nlohmann::json(12)}) {
        EXPECT_FALSE(parse_channel_argument(value)) << value.dump();
    }
}

struct Found final : Resource {
    int value = 7;
};
struct Other final : Resource {};

TEST(ResourceTable, GivesEachResourceAnIdThatIsNeverReused) {
    ResourceTable table;
    const std::uint32_t first = table.add(std::make_shared<Found>());
    const std::uint32_t second = table.add(std::make_shared<Other>());
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    ASSERT_TRUE(table.get<Found>(first));
    EXPECT_EQ(table.get<Found>(first)->value, 7);
    EXPECT_FALSE(table.get<Found>(second));  // another type under that id
    EXPECT_TRUE(table.close(first));
    EXPECT_FALSE(table.close(first));
    EXPECT_FALSE(table.get<Found>(first));
    // Closing id 1 does not free it: the next resource gets 3, so an old id cannot reach a new
    // object.
    EXPECT_EQ(table.add(std::make_shared<Found>()), 3u);
}

TEST(EventListenerRegistry, DeliversToTheListenersWhoseTargetMatches) {
    EventListenerRegistry events;
    auto main_view = std::make_shared<RecordingWebview>("main");
    auto other_view = std::make_shared<RecordingWebview>("other");
    const auto window_main = events.listen("window:resized", {EventTarget::Kind::window, "main"}, 5, main_view).value();
    events.listen("window:resized", {EventTarget::Kind::any, ""}, 6, other_view).value();
    events.listen("window:resized", {EventTarget::Kind::any_label, "other"}, 7, other_view).value();

    // The window listener and the one for any target receive this; the one for the label "other"
    // does not. The script carries the 5 given to listen and the listener id 1, and the JSON keys
    // come out sorted, height before width.
    events.emit_to("main", window_resized_event, {{"width", 10}, {"height", 20}});
    ASSERT_EQ(main_view->scripts.size(), 1u);
    EXPECT_EQ(main_view->scripts[0],
              R"(window.paldrixBridge.__deliver(5, {"event":"window:resized","id":1,"payload":{"height":20,"width":10}}))");
    EXPECT_EQ(other_view->scripts.size(), 1u);  // the "Any" listener only

    // emit ignores targets: the one listener of main_view and both of other_view are served, so
    // the counts go from 1 and 1 to 2 and 3.
    events.emit("window:resized", nullptr);
    EXPECT_EQ(main_view->scripts.size(), 2u);
    EXPECT_EQ(other_view->scripts.size(), 3u);

    events.unlisten("window:resized", window_main);
    events.emit_to("main", "window:resized", nullptr);
    EXPECT_EQ(main_view->scripts.size(), 2u);
}

TEST(EventListenerRegistry, RefusesBadNamesAndTargets) {
    EventListenerRegistry events;
    for (const char* name : {"", "has space", "semi;colon", "quote\""}) {
        EXPECT_FALSE(events.listen(name, {}, 1, nullptr)) << name;
    }
    EXPECT_TRUE(events.listen("a-b/c:d_e9", {}, 1, nullptr));
    EXPECT_EQ(parse_event_target({{"kind", "AnyLabel"}, {"label", "main"}}).value().kind, EventTarget::Kind::any_label);
    // A window target needs a label, an unknown kind is refused, and a bare string is no target.
    EXPECT_FALSE(parse_event_target({{"kind", "Window"}}));
    EXPECT_FALSE(parse_event_target({{"kind", "Everywhere"}}));
    EXPECT_FALSE(parse_event_target("Any"));
}

}  // namespace
}  // namespace paldrix
