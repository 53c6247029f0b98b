/*
 * Builds plug-ins out of optional hooks and passes application events on to them. PluginBuilder
 * collects the hooks and moves them into a BuiltPlugin, and PluginStore owns the finished
 * plug-ins, one per name, and calls them in the order they were registered. A plug-in is set up
 * through initialise_all, or through add_initialised when it joins with its setup already done.
 * Navigation needs the consent of all plug-ins, whereas a command goes only to the one that is
 * named.
 */
#include "framework/plugin.hpp"

#include <algorithm>
#include <utility>

namespace paldrix {
namespace {

// A plug-in made of the builder's hooks. Each hook may be empty: a missing one means success for
// setup, consent for navigation, and no action for page load and exit.
class BuiltPlugin final : public Plugin {
public:
    BuiltPlugin(std::string name, PluginBuilder::SetupHook setup, std::optional<std::string> page_script,
                PluginBuilder::NavigationHook navigation, PluginBuilder::PageLoadHook page_load, PluginBuilder::ExitHook exit,
                std::map<std::string, CommandHandler, std::less<>> commands, CommandHandler other_commands)
        : name_(std::move(name)),
          setup_(std::move(setup)),
          page_script_(std::move(page_script)),
          navigation_(std::move(navigation)),
          page_load_(std::move(page_load)),
          exit_(std::move(exit)),
          commands_(std::move(commands)),
          other_commands_(std::move(other_commands)) {}

    const std::string& name() const override { return name_; }

    Result<void> initialise(AppHandle& application, const nlohmann::json& configuration) override {
        // Once started, a plug-in reports success without running its setup again, so
        // initialise_all can meet one that add_initialised has already set up.
        if (started_ || !setup_) {
            started_ = true;
            return success();
        }
        Result<void> started = setup_(application, configuration);
        // A failed setup leaves the flag false, so a later call runs the hook again.
        started_ = started.has_value();
        return started;
    }

    std::optional<std::string> page_script() const override { return page_script_; }

    bool allows_navigation(std::string_view webview_label, const NavigationUrl& url) override {
        return !navigation_ || navigation_(webview_label, url);
    }

    void page_loaded(AppHandle& application, WebviewHandle& webview) override {
        if (page_load_) page_load_(application, webview);
    }

    void application_exiting() override {
        // The hook is taken out of the member before it runs, so it runs at most once, even if
        // this method is called again from inside the hook.
        if (exit_) std::exchange(exit_, nullptr)();
    }

    std::optional<CommandHandler> command_handler(std::string_view command_word) const override {
        auto found = commands_.find(command_word);
        // A handler registered for the exact word goes before the catch-all, which sees only the
        // words that are not in the map.
        if (found != commands_.end()) return found->second;
        if (other_commands_) return other_commands_;
        return std::nullopt;
    }

private:
    std::string name_;
    PluginBuilder::SetupHook setup_;
    std::optional<std::string> page_script_;
    PluginBuilder::NavigationHook navigation_;
    PluginBuilder::PageLoadHook page_load_;
    PluginBuilder::ExitHook exit_;
    // The transparent std::less<> lets command_handler search with a string_view without building
    // a std::string.
    std::map<std::string, CommandHandler, std::less<>> commands_;
    CommandHandler other_commands_;
    bool started_ = false;
};

}  // namespace

PluginBuilder::PluginBuilder(std::string name) : name_(std::move(name)) {}

PluginBuilder& PluginBuilder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

PluginBuilder& PluginBuilder::page_script(std::string script) {
    page_script_ = std::move(script);
    return *this;
}

PluginBuilder& PluginBuilder::on_navigation(NavigationHook hook) {
    navigation_ = std::move(hook);
    return *this;
}

PluginBuilder& PluginBuilder::on_page_load(PageLoadHook hook) {
    page_load_ = std::move(hook);
    return *this;
}

PluginBuilder& PluginBuilder::on_exit(ExitHook hook) {
    exit_ = std::move(hook);
    return *this;
}

PluginBuilder& PluginBuilder::command(std::string command_word, CommandHandler handler) {
    // Registering a word a second time replaces its earlier handler.
    commands_.insert_or_assign(std::move(command_word), std::move(handler));
    return *this;
}

PluginBuilder& PluginBuilder::other_commands(CommandHandler handler) {
    other_commands_ = std::move(handler);
    return *this;
}

// Refuses the reserved names, and does so before anything is moved, so the builder keeps its
// contents on an error. build_framework_plugin skips this test and can therefore create plug-ins
// under those names.
Result<std::unique_ptr<Plugin>> PluginBuilder::build() {
    for (std::string_view reserved : reserved_plugin_names) {
        if (name_ == reserved) return Error{"plugin name `" + name_ + "` is reserved by the framework"};
    }
    return build_framework_plugin();
}

std::unique_ptr<Plugin> PluginBuilder::build_framework_plugin() {
    // Everything is moved out, so the builder is spent after this call and must be filled anew
    // before another build.
    return std::make_unique<BuiltPlugin>(std::move(name_), std::move(setup_), std::move(page_script_), std::move(navigation_),
                                         std::move(page_load_), std::move(exit_), std::move(commands_), std::move(other_commands_));
}

void PluginStore::register_plugin(std::unique_ptr<Plugin> plugin) {
    // Names stay unique because a held plug-in of the same name is destroyed first. Its
    // replacement goes to the end, not to the old place, and so is called last. The plug-in passed
    // in must not be null.
    std::erase_if(plugins_, [&](const std::unique_ptr<Plugin>& held) { return held->name() == plugin->name(); });
    plugins_.push_back(std::move(plugin));
}

std::vector<std::string> PluginStore::names() const {
    std::vector<std::string> names;
    for (const auto& plugin : plugins_) names.push_back(plugin->name());
    return names;
}

bool PluginStore::contains(std::string_view name) const {
    return std::any_of(plugins_.begin(), plugins_.end(), [&](const auto& plugin) { return plugin->name() == name; });
}

namespace {

Error initialisation_error(const std::string& name, const Error& error) {
    // Dumping both texts as JSON quotes and escapes them, as in PluginInitialization("fs", "no
    // disk").
    return Error{"PluginInitialization(" + nlohmann::json(name).dump() + ", " + nlohmann::json(error.message).dump() + ")"};
}

const nlohmann::json& entry_for(const nlohmann::json& configuration, const std::string& name) {
    // Static, because a reference to it is returned. A plug-in without an entry, or a
    // configuration that is not an object, thus yields JSON null.
    static const nlohmann::json no_entry;
    if (!configuration.is_object()) return no_entry;
    auto entry = configuration.find(name);
    return entry == configuration.end() ? no_entry : *entry;
}

}  // namespace

Result<void> PluginStore::initialise_all(AppHandle& application, const nlohmann::json& plugin_configuration) {
    for (const auto& plugin : plugins_) {
        Result<void> initialised = plugin->initialise(application, entry_for(plugin_configuration, plugin->name()));
        // The first failure ends the loop: plug-ins before it stay started, and those after it are
        // not set up.
        if (!initialised) return initialisation_error(plugin->name(), initialised.error());
    }
    return success();
}

Result<void> PluginStore::add_initialised(AppHandle& application, std::unique_ptr<Plugin> plugin,
                                          const nlohmann::json& plugin_configuration) {
    // Setup comes before registration, so a plug-in that fails never enters the store and one
    // already held under its name stays in place.
    Result<void> initialised = plugin->initialise(application, entry_for(plugin_configuration, plugin->name()));
    if (!initialised) return initialisation_error(plugin->name(), initialised.error());
    register_plugin(std::move(plugin));
    return success();
}

bool PluginStore::allows_navigation(std::string_view webview_label, const NavigationUrl& url) const {
    // The first refusal settles it, and the hooks of later plug-ins are then not asked. An empty
    // store allows every navigation.
    return std::all_of(plugins_.begin(), plugins_.end(),
                       [&](const auto& plugin) { return plugin->allows_navigation(webview_label, url); });
}

std::optional<CommandHandler> PluginStore::command_handler(std::string_view plugin, std::string_view command_word) const {
    for (const auto& held : plugins_) {
        // An unknown plug-in and an unknown command both end in an empty result, so the caller
        // cannot tell them apart from this alone.
        if (held->name() == plugin) return held->command_handler(command_word);
    }
    return std::nullopt;
}

std::vector<std::string> PluginStore::page_scripts() const {
    std::vector<std::string> scripts;
    for (const auto& plugin : plugins_) {
        // The function wrapper keeps a script's top-level declarations out of the page's global
        // scope. The line break before the closing brace matters: a script that ends in a line
        // comment would otherwise swallow it.
        if (auto script = plugin->page_script()) scripts.push_back("(function () {\n" + *script + "\n})();");
    }
    return scripts;
}

void PluginStore::page_loaded(AppHandle& application, WebviewHandle& webview) const {
    for (const auto& plugin : plugins_) plugin->page_loaded(application, webview);
}

void PluginStore::application_exiting() const {
    for (const auto& plugin : plugins_) plugin->application_exiting();
}

}  // namespace paldrix
