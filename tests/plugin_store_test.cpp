#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/app_manager.hpp"
#include "framework/plugin.hpp"

namespace paldrix {
namespace {

// Records what the store does with its plug-ins, in order.
struct Journal {
    std::vector<std::string> lines;
};

std::unique_ptr<Plugin> recording_plugin(const std::string& name, Journal& journal, Result<void> outcome = success()) {
    return PluginBuilder(name)
        .setup([name, &journal, outcome](AppHandle&, const nlohmann::json& configuration) {
            journal.lines.push_back(name + " " + configuration.dump());
            return outcome;
        })
        .build()
        .value();
}

AppHandle detached_handle() {
    return AppHandle(std::make_shared<AppManager>(ApplicationManifest{}, PluginStore{}), nullptr);
}

TEST(PluginStore, KeepsRegistrationOrderAndReplacesAPluginOfTheSameName) {
    Journal journal;
    PluginStore store;
    for (const char* name : {"process", "updater", "http", "shell"}) store.register_plugin(recording_plugin(name, journal));
    store.register_plugin(recording_plugin("updater", journal));
    EXPECT_EQ(store.names(), (std::vector<std::string>{"process", "http", "shell", "updater"}));
}

TEST(PluginStore, InitialisesInOrderWithEachPluginsOwnEntryOrNull) {
    Journal journal;
    PluginStore store;
    for (const char* name : {"updater", "global-shortcut", "navigation-handler"}) {
        store.register_plugin(recording_plugin(name, journal));
    }
    const nlohmann::json configuration = {{"updater", {{"pubkey", "k"}}}, {"globalShortcut", {{"shortcuts", {"K"}}}}};
    AppHandle handle = detached_handle();
    ASSERT_TRUE(store.initialise_all(handle, configuration));
    EXPECT_EQ(journal.lines, (std::vector<std::string>{R"(updater {"pubkey":"k"})", "global-shortcut null",
                                                       "navigation-handler null"}));
}

TEST(PluginStore, StopsAtTheFirstFailingInitialisationAndNamesThePlugin) {
    Journal journal;
    PluginStore store;
    store.register_plugin(recording_plugin("first", journal));
    store.register_plugin(recording_plugin("second", journal, Error{"no \"feed\" configured"}));
    store.register_plugin(recording_plugin("third", journal));
    AppHandle handle = detached_handle();
    Result<void> initialised = store.initialise_all(handle, nlohmann::json::object());
    ASSERT_FALSE(initialised);
    EXPECT_EQ(initialised.error().message, R"(PluginInitialization("second", "no \"feed\" configured"))");
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"first null", "second null"}));
}

TEST(PluginStore, GathersPageScriptsInStoreOrderEachInItsOwnScope) {
    PluginStore store;
    store.register_plugin(PluginBuilder("shell").page_script("var a = 1;").build().value());
    store.register_plugin(PluginBuilder("http").build().value());
    store.register_plugin(PluginBuilder("dialog").page_script("var b = 2;").build().value());
    EXPECT_EQ(store.page_scripts(), (std::vector<std::string>{"(function () {\nvar a = 1;\n})();",
                                                              "(function () {\nvar b = 2;\n})();"}));
}

TEST(PluginStore, TellsEveryPluginOnceAndInOrderThatTheApplicationEnds) {
    Journal journal;
    PluginStore store;
    for (const char* name : {"updater", "shell", "fs"}) {
        PluginBuilder builder(name);
        if (std::string(name) != "shell") builder.on_exit([name, &journal] { journal.lines.push_back(name); });
        store.register_plugin(builder.build().value());
    }
    store.application_exiting();
    store.application_exiting();
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"updater", "fs"}));
}

TEST(PluginBuilder, RefusesTheFrameworksReservedNames) {
    EXPECT_FALSE(PluginBuilder("core").build());
    EXPECT_FALSE(PluginBuilder("framework").build());
    EXPECT_TRUE(PluginBuilder("navigation-handler").build());
    EXPECT_TRUE(PluginBuilder("Core").build());
}

}  // namespace
}  // namespace paldrix
