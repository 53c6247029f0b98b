/*
 * Delivers one answer per command call, whichever thread gives it. The resolve and reject forms
 * all build a response and pass it to one state shared by the responder's copies, which lets the
 * first through and posts it to the event loop.
 */
#include "framework/command.hpp"

#include <atomic>

#include "framework/main_thread.hpp"

namespace paldrix {

struct Responder::State {
    Sink sink;
    std::string command;
    std::atomic<bool> answered = false;

    // A handler that dropped its call without answering must not leave the page waiting for ever.
    ~State() {
        if (!answered) finish(CommandResponse{false, "the command " + command + " ended without an answer"});
    }

    void finish(CommandResponse response) {
        // The exchange is atomic, so of two threads answering at once only one sees false and goes
        // on.
        if (answered.exchange(true)) return;
        // The closure owns the sink and the response, as the state may be gone before it runs,
        // notably when its destructor posts the answer.
        run_on_event_loop([sink = std::move(sink), response = std::move(response)]() mutable { sink(std::move(response)); });
    }
};

Responder::Responder(Sink sink, std::string command) : state_(std::make_shared<State>()) {
    state_->sink = std::move(sink);
    state_->command = std::move(command);
}

void Responder::answer(CommandResponse response) const { state_->finish(std::move(response)); }
void Responder::resolve(nlohmann::json value) const { answer({true, std::move(value)}); }
void Responder::resolve_bytes(std::vector<std::uint8_t> bytes) const { answer({true, std::move(bytes)}); }
void Responder::resolve_text(std::string text) const { answer({true, std::move(text)}); }
void Responder::reject(std::string error) const { answer({false, std::move(error)}); }
void Responder::reject(const Error& error) const {
    // An error without a code is sent as plain text instead of an object.
    if (error.code.empty()) return reject(error.message);
    answer({false, nlohmann::json{{"code", error.code}, {"message", error.message}}});
}

}  // namespace paldrix
