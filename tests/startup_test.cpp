// The start-up sequence's failure paths. Each runs the real sequence in a child process with one
// step replaced, and checks the exit code and what reached standard error.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <thread>

#include "framework/fatal.hpp"
#include "manifest/app_context.hpp"
#include "src/main_window.hpp"
#include "src/process_entry.hpp"
#include "src/run_application.hpp"

namespace paldrix {
namespace {

using ::testing::ExitedWithCode;

StartupSteps test_steps = program_startup_steps();

void run_with_test_steps() { run_application_with(test_steps); }

// Runs the whole process as the entry would and exits with its code.
void run_process_with(StartupSteps steps) {
    test_steps = std::move(steps);
    std::exit(run_main_routine(run_with_test_steps));
}

ApplicationManifest must_not_build() {
    std::abort();
}

void skip_without_display() {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "needs a display; run under xvfb-run";
}

TEST(StartupFailure, ContextThreadThatCannotStartEndsWith101BeforeTheContextIsBuilt) {
    StartupSteps steps = program_startup_steps();
    steps.build_context = must_not_build;
    steps.threads.start = [](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; };
    EXPECT_EXIT(run_process_with(steps), ExitedWithCode(101),
                "^thread 'main' failed at [^\n]+\nunable to create thread with 8MiB stack: Resource temporarily "
                "unavailable \\(os error 11, EAGAIN\\)\n$");
}

TEST(StartupFailure, FailedJoinEndsWith101) {
    StartupSteps steps = program_startup_steps();
    steps.threads.join = [](pthread_t thread) {
        pthread_join(thread, nullptr);
        return EDEADLK;
    };
    EXPECT_EXIT(run_process_with(steps), ExitedWithCode(101),
                "^thread 'main' failed at [^\n]+\nfailed to join on thread: Resource deadlock avoided \\(os error 35, "
                "EDEADLK\\)\n$");
}

TEST(StartupFailure, FailingContextShowsTheThreadsReportThenTheContextFailureMessage) {
    StartupSteps steps = program_startup_steps();
    steps.build_context = []() -> ApplicationManifest { fail_fatally("the icon data are inconsistent"); };
    steps.setup_hook = [](Application&) -> Result<void> { std::abort(); };
    EXPECT_EXIT(run_process_with(steps), ExitedWithCode(101),
                "^thread 'making the generated app context' failed at [^\n]+\nthe icon data are inconsistent\n"
                "the generated application context failed during its creation\n$");
}

TEST(StartupFailure, ExhaustedMemoryWhileBuildingTheContextEndsWith101) {
    StartupSteps steps = program_startup_steps();
    steps.build_context = []() -> ApplicationManifest { throw std::bad_alloc(); };
    EXPECT_EXIT(run_process_with(steps), ExitedWithCode(101),
                "^thread 'making the generated app context' failed at [^\n]+\nstd::bad_alloc\n"
                "the generated application context failed during its creation\n$");
}

TEST(StartupFailure, ApplicationBuildErrorCarriesTheRunFailureMessageAndSkipsTheSetupHook) {
    skip_without_display();
    StartupSteps steps = program_startup_steps();
    steps.add_plugins = [](AppBuilder& builder) {
        builder.plugin(PluginBuilder("updater")
                           .setup([](AppHandle&, const nlohmann::json&) -> Result<void> { return Error{"no feed"}; })
                           .build()
                           .value());
    };
    steps.setup_hook = [](Application&) -> Result<void> { std::abort(); };
    EXPECT_EXIT(run_process_with(steps), ExitedWithCode(101),
                "^thread 'main' failed at [^\n]+\nerror while running application: "
                "PluginInitialization\\(\"updater\", \"no feed\"\\)\n$");
}

TEST(StartupFailure, ABadUpdaterEntryStopsTheBuildNamingItsConfigurationKey) {
    skip_without_display();
    StartupSteps steps = program_startup_steps();
    steps.build_context = [] {
        ApplicationManifest manifest = build_app_context();
        manifest.configuration.plugin_configuration["updater"]["pubkey"] = "bm90IGEga2V5";
        return manifest;
    };
    steps.setup_hook = [](Application&) -> Result<void> { std::abort(); };
    EXPECT_EXIT(run_process_with(steps), ExitedWithCode(101),
                "^thread 'main' failed at [^\n]+\nerror while running application: PluginInitialization\\(\"updater\", "
                "\"Error deserializing 'plugins.updater' within your configuration: The update public key is not a valid minisign public key\"\\)\n$");
}

TEST(StartupFailure, SetupHookErrorEndsWith101AndStopsTheEvents) {
    skip_without_display();
    StartupSteps steps = program_startup_steps();
    steps.setup_hook = [](Application&) -> Result<void> { return Error{"the window request was refused"}; };
    EXPECT_EXIT(run_process_with(steps), ExitedWithCode(101),
                "^thread 'main' failed at [^\n]+\nFailed to setup app: error encountered during setup hook: the window "
                "request was refused\n$");
}

TEST(StartupFailure, ASecondMainWindowIsRefusedAsASetupFailure) {
    skip_without_display();
    StartupSteps steps = program_startup_steps();
    steps.setup_hook = [](Application& application) {
        Result<void> first = create_main_window(application);
        return first ? create_main_window(application) : first;
    };
    EXPECT_EXIT(run_process_with(steps), ExitedWithCode(101),
                "Failed to setup app: error encountered during setup hook: a window with label `main` already exists\n$");
}

TEST(ContextThread, BuildsOnANamedThreadWithAn8MiBStack) {
    static std::size_t stack_size = 0;
    static std::string thread_name;
    ApplicationManifest manifest = build_manifest_on_context_thread([] {
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack_size);
        pthread_attr_destroy(&attributes);
        thread_name = current_thread_name();
        return build_app_context();
    });
    EXPECT_GE(stack_size, context_thread_stack_size);
    EXPECT_EQ(thread_name, "making the generated app context");
    EXPECT_EQ(thread_name.size(), 32u);
    EXPECT_EQ(manifest.configuration.product_name, "Paldrix");
}

TEST(WindowSystem, RefusesToStartAwayFromTheMainThread) {
    std::string refusal;
    std::thread([&refusal] {
        try {
            (void)AppBuilder().build(build_app_context());
        } catch (const FatalFailure& failure) {
            refusal = failure.what();
        }
    }).join();
    EXPECT_EQ(refusal, "the event loop can only be created on the main thread");
}

TEST(MainRoutine, GivesZeroWhenTheRoutineReturnsAnd101ForAFailure) {
    EXPECT_EQ(run_main_routine([] {}), 0);
    EXPECT_EQ(current_thread_name(), "main");
    EXPECT_EXIT(std::exit(run_main_routine([] { throw std::runtime_error("broken invariant"); })), ExitedWithCode(101),
                "^thread 'main' failed at [^\n]+\nbroken invariant\n$");
}

}  // namespace
}  // namespace paldrix
