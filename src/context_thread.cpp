#include "src/context_thread.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <variant>

#include "framework/fatal.hpp"

namespace paldrix {
namespace {

struct ContextFailure {};

// Shared by the main thread and the context thread (the shared pointer's count is atomic); the
// thread fills it exactly once, as its last act, and the main thread reads it after the join.
struct HandoverSlot {
    std::function<ApplicationManifest()> build;
    std::variant<std::monostate, ApplicationManifest, ContextFailure> content;
};

std::string os_error_text(int code) {
    const char* name = strerrordesc_np(code);
    const char* kind = strerrorname_np(code);
    return std::string(name ? name : "unknown error") + " (os error " + std::to_string(code) + ", " +
           (kind ? kind : "unknown kind") + ")";
}

void* run_context_thread(void* argument) {
    std::unique_ptr<std::shared_ptr<HandoverSlot>> share(static_cast<std::shared_ptr<HandoverSlot>*>(argument));
    HandoverSlot& slot = **share;
    name_current_thread(std::string(context_thread_name));
    // Nothing may leave a thread's top frame: every failure goes into the slot instead, its report
    // already written on this thread.
    try {
        slot.content = slot.build();
    } catch (const FatalFailure&) {
        slot.content = ContextFailure{};
    } catch (const std::exception& failure) {
        write_fatal_report(failure.what(), SourcePlace::current());
        slot.content = ContextFailure{};
    } catch (...) {
        write_fatal_report("unknown failure", SourcePlace::current());
        slot.content = ContextFailure{};
    }
    return nullptr;
}

}  // namespace

ApplicationManifest build_manifest_on_context_thread(std::function<ApplicationManifest()> build,
                                                     const ThreadOperations& threads) {
    auto slot = std::make_shared<HandoverSlot>();
    slot->build = std::move(build);

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int error = pthread_attr_setstacksize(&attributes, context_thread_stack_size);
    pthread_t thread{};
    auto* thread_share = new std::shared_ptr<HandoverSlot>(slot);
    if (error == 0) error = threads.start(&thread, &attributes, run_context_thread, thread_share);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        delete thread_share;
        fail_fatally("unable to create thread with 8MiB stack: " + os_error_text(error));
    }

    if (int join_error = threads.join(thread); join_error != 0) {
        fail_fatally("failed to join on thread: " + os_error_text(join_error));
    }

    auto content = std::move(slot->content);
    slot.reset();
    if (auto* manifest = std::get_if<ApplicationManifest>(&content)) return std::move(*manifest);

    // The thread's own report is already out. End at once: nothing that start-up holds is released.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(context_failure_message.size()), context_failure_message.data());
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(fatal_exit_code);
}

}  // namespace paldrix
