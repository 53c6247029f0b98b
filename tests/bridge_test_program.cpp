// The program with a test-only plug-in "bridge-test", for the end-to-end tests of the command bridge. It
// is built only with the tests and never installed: the program as it ships has none of this.
//
// Its commands are granted to the window "main" on top of the program's own permission data:
//   channel_message {channel, size}: a text message and a byte message of `size` units each (too large
//     for a script), then a small one, then the end marker;
//   blocked {}: its posts fail outright at the command endpoint, so it is answered through the script
//     message handler;
//   answer_later {}: answered from a worker thread;
//   invoke_key {}: this run's invoke key, so that tests can look for it where it must not be.

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "framework/channel.hpp"
#include "framework/plugin.hpp"
#include "manifest/app_context.hpp"
#include "manifest/permissions/program_permissions.h"
#include "src/main_window.hpp"
#include "src/plugin_set.hpp"
#include "src/process_entry.hpp"
#include "src/run_application.hpp"

namespace paldrix {
namespace {

using namespace permissions;

constexpr std::string_view main_window[] = {"main"};
constexpr GrantEntry main_window_local[] = {{ExecutionContext::local, main_window, {}, std::nullopt}};

// The program's permission data with the test commands added, ordered by key as the check expects.
const ResolvedPermissionSet& test_permissions() {
    static const std::vector<AllowedCommand> allowed = [] {
        const ResolvedPermissionSet& program = program_permissions();
        std::vector<AllowedCommand> commands(program.allowed_commands.begin(), program.allowed_commands.end());
        for (std::string_view key : {"plugin:bridge-test|answer_later", "plugin:bridge-test|blocked", "plugin:bridge-test|channel_message",
                                     "plugin:bridge-test|invoke_key"}) {
            commands.push_back(AllowedCommand{key, main_window_local});
        }
        std::sort(commands.begin(), commands.end(), [](const auto& left, const auto& right) { return left.key < right.key; });
        return commands;
    }();
    static const ResolvedPermissionSet set{program_permissions().application_permissions, allowed,
                                           program_permissions().denied_commands, program_permissions().command_scopes};
    return set;
}

std::string pattern_text(std::size_t size) {
    std::string text(size, ' ');
    for (std::size_t index = 0; index < size; ++index) text[index] = static_cast<char>('a' + index % 26);
    return text;
}

void channel_message(Invocation&& call) {
    const auto& args = std::get<nlohmann::json>(call.payload);
    auto id = parse_channel_argument(args.value("channel", nlohmann::json()));
    if (!id) return call.responder.reject("no channel");
    const std::size_t size = args.value("size", std::size_t{0});
    auto channel = Channel::to_webview(*id, call);
    channel->send(pattern_text(size));
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t index = 0; index < size; ++index) bytes[index] = static_cast<std::uint8_t>(index % 251);
    channel->send_bytes(std::move(bytes));
    channel->send({{"small", true}});
    channel->close();
    call.responder.resolve(nullptr);
}

void answer_later(Invocation&& call) {
    std::thread([responder = call.responder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        responder.resolve("answered from a worker thread");
    }).detach();
}

void add_plugins_with_test_commands(AppBuilder& builder) {
    add_shell_plugins(builder);
    builder.plugin(PluginBuilder("bridge-test")
                       .command("channel_message", channel_message)
                       .command("blocked", [](Invocation&& call) { call.responder.resolve("answered through the message handler"); })
                       .command("answer_later", answer_later)
                       .command("invoke_key", [](Invocation&& call) { call.responder.resolve(call.application.manager().invoke_key); })
                       .build()
                       .value());
    builder.refuse_on_endpoint_for_tests("plugin:bridge-test|blocked");
}

void run_test_program() {
    StartupSteps steps = program_startup_steps();
    steps.add_plugins = add_plugins_with_test_commands;
    steps.build_context = [] {
        ApplicationManifest manifest = build_app_context();
        manifest.permissions = &test_permissions();
        return manifest;
    };
    run_application_with(std::move(steps));
}

}  // namespace
}  // namespace paldrix

int main() { return paldrix::run_main_routine(paldrix::run_test_program); }
