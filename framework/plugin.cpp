#include "framework/plugin.hpp"

#include <algorithm>

namespace paldrix {
namespace {

class BuiltPlugin final : public Plugin {
public:
    BuiltPlugin(std::string name, PluginBuilder::SetupHook setup, std::optional<std::string> page_script)
        : name_(std::move(name)), setup_(std::move(setup)), page_script_(std::move(page_script)) {}

    const std::string& name() const override { return name_; }
    Result<void> initialise(AppHandle& application, const nlohmann::json& configuration) override {
        return setup_ ? setup_(application, configuration) : success();
    }
    std::optional<std::string> page_script() const override { return page_script_; }

private:
    std::string name_;
    PluginBuilder::SetupHook setup_;
    std::optional<std::string> page_script_;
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

Result<std::unique_ptr<Plugin>> PluginBuilder::build() {
    for (std::string_view reserved : reserved_plugin_names) {
        if (name_ == reserved) return Error{"plugin name `" + name_ + "` is reserved by the framework"};
    }
    return std::unique_ptr<Plugin>(std::make_unique<BuiltPlugin>(std::move(name_), std::move(setup_), std::move(page_script_)));
}

void PluginStore::register_plugin(std::unique_ptr<Plugin> plugin) {
    std::erase_if(plugins_, [&](const std::unique_ptr<Plugin>& held) { return held->name() == plugin->name(); });
    plugins_.push_back(std::move(plugin));
}

std::vector<std::string> PluginStore::names() const {
    std::vector<std::string> names;
    for (const auto& plugin : plugins_) names.push_back(plugin->name());
    return names;
}

Result<void> PluginStore::initialise_all(AppHandle& application, const nlohmann::json& plugin_configuration) {
    static const nlohmann::json no_entry;
    for (const auto& plugin : plugins_) {
        auto entry = plugin_configuration.find(plugin->name());
        Result<void> initialised = plugin->initialise(application, entry == plugin_configuration.end() ? no_entry : *entry);
        if (!initialised) {
            return Error{"PluginInitialization(" + nlohmann::json(plugin->name()).dump() + ", " +
                         nlohmann::json(initialised.error().message).dump() + ")"};
        }
    }
    return success();
}

std::vector<std::string> PluginStore::page_scripts() const {
    std::vector<std::string> scripts;
    for (const auto& plugin : plugins_) {
        if (auto script = plugin->page_script()) scripts.push_back("(function () {\n" + *script + "\n})();");
    }
    return scripts;
}

}  // namespace paldrix
