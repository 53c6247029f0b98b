/*
 * Offers the updater to the page as four commands. Setup builds one Updater and puts it into a
 * state that the command handlers share; each call then runs on a worker thread and answers
 * through its responder. Updates and packages stay on this side as resources, and the page holds
 * only their ids: check gives the id that download needs, and install needs that id and the one
 * from download. download_and_install does the last two steps in one call.
 */
#include "plugins/updater/updater_plugin.hpp"

#include "framework/app_manager.hpp"
#include "plugins/common/plugin_arguments.h"
#include "plugins/updater/updater.h"

namespace paldrix {
namespace {

using updater::DownloadEvent;
using updater::Update;
using updater::Updater;
using updater::VerifiedPackage;

// Keeps a found update between calls. It is const, so no worker can change it under another.
struct UpdateResource final : Resource {
    explicit UpdateResource(Update found) : update(std::move(found)) {}
    const Update update;
};

// Created in download alone, so a package id stands for the result of a finished download.
struct PackageResource final : Resource {
    explicit PackageResource(VerifiedPackage verified) : package(std::move(verified)) {}
    const VerifiedPackage package;
};

// Made at initialisation from the configuration entry; it does not change afterwards, so workers share it.
struct UpdaterState {
    std::filesystem::path program_file;
    std::shared_ptr<const Updater> updater;
};

using UpdaterCommand = void (*)(const Updater&, Invocation&&);

// Checks that the plug-in is set up, then hands the call and the updater to a worker thread.
CommandHandler on_worker(std::shared_ptr<UpdaterState> state, UpdaterCommand handle) {
    return [state, handle](Invocation&& call) {
        // This copy keeps the updater alive until the worker is done, whatever happens to the
        // state.
        std::shared_ptr<const Updater> updater = state->updater;
        if (!updater) return call.responder.reject("the updater is not configured");
        // The shared pointer keeps the worker's closure copyable even if the invocation can only
        // be moved.
        auto held = std::make_shared<Invocation>(std::move(call));
        run_on_worker([updater, handle, held] { handle(*updater, std::move(*held)); });
    };
}

// Looks up the resource whose id the call carries under key. An id that cannot be read and an id
// without a matching resource both end as errors; on success the shared pointer keeps the resource
// alive while the worker uses it.
template <typename T>
Result<std::shared_ptr<T>> resource_argument(const Invocation& call, std::string_view key) {
    Result<std::uint32_t> id = id_argument(call, key);
    if (!id) return id.error();
    std::shared_ptr<T> resource = call.application.manager().resources().get<T>(id.value());
    if (!resource) return Error{"resource id " + std::to_string(id.value()) + " is invalid"};
    return resource;
}

updater::DownloadEventHandler reporting_to(std::shared_ptr<Channel> channel) {
    return [channel](const DownloadEvent& event) { channel->send(updater::describe_download_event(event)); };
}

// Finding no update is not an error: the page gets null, and a rejection means that the check
// itself failed.
void check(const Updater& updater, Invocation&& call) {
    Result<std::optional<Update>> found = updater.check();
    if (!found) return call.responder.reject(found.error().message);
    if (!found.value()) return call.responder.resolve(nullptr);
    // Described first, because the next statement moves the update into its resource.
    nlohmann::json answer = updater::describe_update(*found.value());
    answer["rid"] = call.application.manager().resources().add(std::make_shared<UpdateResource>(std::move(*found.value())));
    call.responder.resolve(std::move(answer));
}

void download(const Updater& updater, Invocation&& call) {
    auto found = resource_argument<UpdateResource>(call, "rid");
    if (!found) return call.responder.reject(found.error().message);
    Result<std::shared_ptr<Channel>> channel = channel_argument(call, "onEvent");
    if (!channel) return call.responder.reject(channel.error().message);
    Result<VerifiedPackage> package = updater.download(found.value()->update, reporting_to(channel.value()));
    // Closed before the result is examined, so that the channel ends after a failed download too.
    channel.value()->close();
    if (!package) return call.responder.reject(package.error());
    call.responder.resolve(call.application.manager().resources().add(std::make_shared<PackageResource>(std::move(package.value()))));
}

// The update's id must still be valid, though the installed bytes come from the package alone. A
// failed installation returns before the package is closed, so the page can try again with the
// same id.
void install(const Updater& updater, Invocation&& call) {
    if (auto update = resource_argument<UpdateResource>(call, "updateRid"); !update) {
        return call.responder.reject(update.error().message);
    }
    auto package = resource_argument<PackageResource>(call, "bytesRid");
    if (!package) return call.responder.reject(package.error());
    Result<void> installed = updater.install(package.value()->package);
    if (!installed) return call.responder.reject(installed.error());
    // The package has served its purpose; its bytes need not stay in memory until the restart.
    call.application.manager().resources().close(id_argument(call, "bytesRid").value());
    call.responder.resolve(nullptr);
}

// The package never becomes a resource here, so the page has no package id to keep or close.
void download_and_install(const Updater& updater, Invocation&& call) {
    auto found = resource_argument<UpdateResource>(call, "rid");
    if (!found) return call.responder.reject(found.error().message);
    Result<std::shared_ptr<Channel>> channel = channel_argument(call, "onEvent");
    if (!channel) return call.responder.reject(channel.error().message);
    Result<void> installed = updater.download_and_install(found.value()->update, reporting_to(channel.value()));
    channel.value()->close();
    if (!installed) return call.responder.reject(installed.error());
    call.responder.resolve(nullptr);
}

}  // namespace

// The handlers are registered before setup has run, so they hold the shared state and look up the
// updater at each call.
PluginBuilder updater_plugin(std::filesystem::path program_file) {
    auto state = std::make_shared<UpdaterState>();
    state->program_file = std::move(program_file);
    PluginBuilder builder("updater");
    builder
        .setup([state](AppHandle& application, const nlohmann::json& entry) -> Result<void> {
            // The error names the configuration key, as every configuration error of the application does.
            Result<updater::UpdaterConfig> config = updater::read_updater_config(entry);
            if (!config) return Error{"Error deserializing 'plugins.updater' within your configuration: " + config.error().message};
            Result<Updater> made =
                Updater::create(std::move(config).value(), application.manager().configuration.version, state->program_file);
            if (!made) return made.error();
            // Set last, so that a failed setup leaves the updater null and on_worker rejects the
            // calls.
            state->updater = std::make_shared<const Updater>(std::move(made.value()));
            return success();
        })
        .command("check", on_worker(state, check))
        .command("download", on_worker(state, download))
        .command("install", on_worker(state, install))
        .command("download_and_install", on_worker(state, download_and_install));
    return stop_workers_at_exit(builder);
}

}  // namespace paldrix
