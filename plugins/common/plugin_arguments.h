#pragma once

// Reading a plug-in command's named arguments, and running its blocking work away from the main loop.
// Every refusal names the argument and the command, so the page's error says what to fix.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/channel.hpp"
#include "framework/command.hpp"
#include "framework/plugin.hpp"
#include "framework/result.hpp"

namespace paldrix {

// The call's named arguments; an empty object when it carried raw bytes or no object.
const nlohmann::json& named_arguments(const Invocation& call);

Result<std::string> string_argument(const Invocation& call, std::string_view key);
Result<std::vector<std::string>> string_list_argument(const Invocation& call, std::string_view key);
// A resource id, a fetch id and the like: an unsigned 32-bit number.
Result<std::uint32_t> id_argument(const Invocation& call, std::string_view key);
// A callback channel ("__CHANNEL__:<id>") bound to the calling web view.
Result<std::shared_ptr<Channel>> channel_argument(const Invocation& call, std::string_view key);

// The handler, run on the main loop (at once when the call arrives there): for plug-ins whose work belongs
// to native objects of the main thread, such as dialogs, key grabs and the keyring's asynchronous calls.
CommandHandler on_main_loop(CommandHandler handler);

// Runs work that blocks (network, disk) on a thread of its own; it answers through the call's Responder.
void run_on_worker(std::function<void()> work);

// A plug-in that runs work on worker threads stops them when the application ends (see worker_threads.h).
PluginBuilder& stop_workers_at_exit(PluginBuilder& builder);

}  // namespace paldrix
