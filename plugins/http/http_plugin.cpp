/*
 * Offers the page an HTTP client as four commands, turning JSON arguments into client calls and
 * the client's results into answers. The page calls fetch first and passes the id it gets as rid
 * to fetch_send, fetch_read_body or fetch_cancel. One client, made with the plug-in and shared by
 * the four handlers, keeps the requests between those calls. A handler returns as soon as it has
 * rejected, so a failed step never reaches the next one.
 */
#include "plugins/http/http_plugin.hpp"

#include "framework/app_manager.hpp"
#include "framework/permission_check.hpp"
#include "plugins/common/plugin_arguments.h"
#include "plugins/http/http_client.h"

namespace paldrix {
namespace {

using http::FetchId;
using http::HttpClient;

// The scope depends on the grant of each call, so it is checked here, per call, before the client
// registers the request; the client's own check then has nothing left to refuse.
std::optional<std::string> refuse_url(const Invocation& call, const std::string& url) {
    // Without a resolved permission set there is no grant to check against, so the URL is refused.
    const permissions::ResolvedPermissionSet* granted = call.application.manager().permissions;
    if (!granted) return "url not allowed on the configured scope: " + url;
    return permissions::check_url_scope(*granted, call.scope_ids, url);
}

void fetch(HttpClient& client, Invocation&& call) {
    const nlohmann::json& arguments = named_arguments(call);
    Result<http::FetchRequest> request = http::read_fetch_request(arguments.value("clientConfig", nlohmann::json()));
    if (!request) return call.responder.reject(request.error().message);
    // Checked before the move below, so the URL that was checked is the very one the client
    // registers.
    if (auto refusal = refuse_url(call, request.value().url)) return call.responder.reject(*refusal);
    Result<FetchId> id = client.fetch(std::move(request.value()));
    if (!id) return call.responder.reject(id.error().message);
    call.responder.resolve(id.value());
}

// Takes the shared pointer, not a reference as the other handlers do, because the lambda can
// outlive this call and must keep the client alive. The id and the responder are copied into it
// for the same reason.
void fetch_send(const std::shared_ptr<HttpClient>& client, Invocation&& call) {
    Result<std::uint32_t> id = id_argument(call, "rid");
    if (!id) return call.responder.reject(id.error().message);
    // Sending waits for the whole answer: it runs off the main loop.
    run_on_worker([client, id = id.value(), responder = call.responder] {
        Result<http::FetchResponse> response = client->fetch_send(id);
        if (!response) return responder.reject(response.error().message);
        responder.resolve(http::describe_response(response.value()));
    });
}

void fetch_read_body(HttpClient& client, Invocation&& call) {
    Result<std::uint32_t> id = id_argument(call, "rid");
    if (!id) return call.responder.reject(id.error().message);
    Result<std::string> body = client.fetch_read_body(id.value());
    if (!body) return call.responder.reject(body.error().message);
    // A body may hold zero bytes or text that is not UTF-8, so it is answered as bytes, not as a
    // JSON string.
    call.responder.resolve_bytes(std::vector<std::uint8_t>(body.value().begin(), body.value().end()));
}

void fetch_cancel(HttpClient& client, Invocation&& call) {
    Result<std::uint32_t> id = id_argument(call, "rid");
    if (!id) return call.responder.reject(id.error().message);
    Result<void> cancelled = client.fetch_cancel(id.value());
    if (!cancelled) return call.responder.reject(cancelled.error().message);
    call.responder.resolve(nullptr);
}

}  // namespace

PluginBuilder http_plugin() {
    auto client = std::make_shared<HttpClient>([](std::string_view) { return true; });
    PluginBuilder builder("http");
    builder.command("fetch", [client](Invocation&& call) { fetch(*client, std::move(call)); })
        .command("fetch_send", [client](Invocation&& call) { fetch_send(client, std::move(call)); })
        .command("fetch_read_body", [client](Invocation&& call) { fetch_read_body(*client, std::move(call)); })
        .command("fetch_cancel", [client](Invocation&& call) { fetch_cancel(*client, std::move(call)); });
    return stop_workers_at_exit(builder);
}

}  // namespace paldrix
