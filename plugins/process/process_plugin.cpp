#include "plugins/process/process_plugin.hpp"

#include <cstdio>

#include "framework/main_thread.hpp"
#include "framework/window_system.hpp"
#include "plugins/common/plugin_arguments.h"
#include "plugins/process/started_program.hpp"

namespace paldrix {
namespace {

// Ends the event loop from the main thread. The responder travels with the clean-up step and so stays
// unanswered until the process has ended: the page never sees an answer to these commands.
void end_program(Invocation&& call, int exit_code, bool start_again) {
    AppHandle application = call.application;
    run_on_event_loop([application, exit_code, start_again, responder = call.responder] {
        application.runtime().exit(exit_code, [start_again, responder] {
            if (!start_again) return;
            // The program ends with code 0 even when its new instance cannot be started.
            if (auto failure = start_program_again(started_program())) {
                std::fprintf(stderr, "Paldrix could not restart: %s\n", failure->c_str());
            }
        });
    });
}

void exit_program(Invocation&& call) {
    const nlohmann::json code = named_arguments(call).value("code", nlohmann::json(0));
    if (!code.is_number_integer() || code.get<std::int64_t>() < INT32_MIN || code.get<std::int64_t>() > INT32_MAX) {
        return call.responder.reject("invalid args `code` for command `exit`: expected a 32-bit exit code");
    }
    end_program(std::move(call), code.get<int>(), false);
}

}  // namespace

PluginBuilder process_plugin() {
    PluginBuilder builder("process");
    builder.command("exit", exit_program).command("restart", [](Invocation&& call) { end_program(std::move(call), 0, true); });
    return builder;
}

}  // namespace paldrix
