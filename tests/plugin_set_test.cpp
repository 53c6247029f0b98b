#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/app_builder.hpp"
#include "framework/core_commands.hpp"
#include "framework/navigation.hpp"
#include "manifest/app_context.hpp"
#include "src/plugin_set.hpp"

namespace paldrix {
namespace {

TEST(PluginSet, RegistersTheShellPluginsInTheirFixedOrderWithTheGuardLast) {
    AppBuilder builder;
    add_shell_plugins(builder);
    EXPECT_EQ(builder.plugin_names(), (std::vector<std::string>{"process", "updater", "http", "shell", "decoration",
                                                                "global-shortcut", "dialog", "fs", "key-storage",
                                                                "navigation-handler"}));
}

TEST(PluginSet, TheFrameworkAddsItsGroupsInOrderThenTheChannelPlugin) {
    std::vector<std::string> names;
    for (const auto& group : core_command_groups()) names.push_back(group->name());
    names.push_back(channel_plugin()->name());
    EXPECT_EQ(names, (std::vector<std::string>{"path", "event", "window", "webview", "app", "resources", "image", "menu",
                                               "__CHANNEL__"}));
}

TEST(PluginBuilder, RefusesTheFrameworksOwnNames) {
    for (const char* name : {"core", "framework", "path", "event", "window", "webview", "app", "resources", "image", "menu",
                             "__CHANNEL__"}) {
        auto built = PluginBuilder(name).build();
        ASSERT_FALSE(built) << name;
        EXPECT_EQ(built.error().message, "plugin name `" + std::string(name) + "` is reserved by the framework");
    }
    EXPECT_TRUE(PluginBuilder("navigation-handler").build());
    EXPECT_TRUE(PluginBuilder("Window").build());  // names compare exactly
}

TEST(PluginBuilder, NavigationHooksAreAskedInOrderUntilTheFirstRefusal) {
    std::vector<std::string> asked;
    auto hook = [&asked](std::string name, bool answer) {
        return PluginBuilder(name)
            .on_navigation([&asked, name, answer](std::string_view, const NavigationUrl&) {
                asked.push_back(name);
                return answer;
            })
            .build()
            .value();
    };
    PluginStore store;
    store.register_plugin(PluginBuilder("no-hook").build().value());
    store.register_plugin(hook("first", true));
    store.register_plugin(hook("refuses", false));
    store.register_plugin(hook("never-asked", true));
    EXPECT_FALSE(store.allows_navigation("main", NavigationUrl{"https", "example.com", "https://example.com/"}));
    EXPECT_EQ(asked, (std::vector<std::string>{"first", "refuses"}));
}

TEST(NavigationUrl, IsNormalisedForTheGuardAndUnparsableAddressesGiveNothing) {
    struct Case {
        std::string text;
        std::string scheme;
        std::optional<std::string> host;
    };
    const std::vector<Case> cases = {
        {"HTTPS://EXAMPLE.COM/Path?Q=1#F", "https", "example.com"},
        {"http://user:pass@LocalHost:1420/x", "http", "localhost"},
        {"http://[::1]:8080/", "http", "[::1]"},
        {"https://b%C3%BCcher.example/", "https", "xn--bcher-kva.example"},
        {"PALDRIX://localhost/", "paldrix", "localhost"},
        {"mailto:someone@example.com", "mailto", std::nullopt},
        {"about:blank", "about", std::nullopt},
    };
    for (const Case& entry : cases) {
        auto url = parse_navigation_url(entry.text);
        ASSERT_TRUE(url) << entry.text;
        EXPECT_EQ(url->scheme, entry.scheme) << entry.text;
        EXPECT_EQ(url->host, entry.host) << entry.text;
        EXPECT_EQ(url->text, entry.text);
    }
    for (const char* text : {"", "no scheme here", "http://", "http://exa mple.com/", "1http://x/"}) {
        EXPECT_FALSE(parse_navigation_url(text)) << text;
    }
}

}  // namespace
}  // namespace paldrix
