/*
 * Limits where a web view may navigate, in two layers. A list of block and exception rules is
 * compiled by WebKit in the background and passed to handlers that queue until it is ready. Signal
 * handlers on the view then put the main frame's load to the application's hooks and report
 * commits and finished pages. They share flags that describe the current load: its start clears
 * them, the first question stores the answer, and a later failure of the same load reuses it. The
 * compile result lives in state shared with the pending call, so the owner may go first.
 */
#include "framework/gtk/navigation_policy_gtk.hpp"

#include <cstdio>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app_origin.hpp"

namespace paldrix {
namespace {

// The inner braces around document and load_context make one-element JSON arrays, while the pairs
// around them become object members.
nlohmann::json document_rule(std::string_view load_context, std::string url_filter, std::string_view action) {
    return {{"trigger", {{"url-filter", std::move(url_filter)}, {"resource-type", {"document"}}, {"load-context", {load_context}}}},
            {"action", {{"type", action}}}};
}

// An http or https address on exactly this host, with any user information and port. The rule lists
// know no alternatives, hence one rule per host.
std::string web_address_on(std::string_view host) {
    // The host becomes part of a regular expression, where a bare dot matches any character:
    // unescaped, a.b would also match axb. Only dots are escaped, so the host must hold no other
    // pattern characters.
    std::string escaped;
    for (char c : host) {
        if (c == '.') escaped += '\\';
        escaped += c;
    }
    // The closing slash ends the host: a.b matches when a slash or :8080/ follows, but a.b.c does
    // not. The user part excludes slash, question mark, hash and @, so a host written into a path
    // or query is not taken for the address's own.
    return "^https?://([^/?#@]*@)?" + escaped + "(:[0-9]+)?/";
}

// Takes null as an empty address. The flush brings the line out at once even when stdout is a pipe
// or a file.
void log_unparsed(const char* uri) {
    const std::string line = "[Navigation] Refusing an address that does not parse: " + printable_address(uri ? uri : "") + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// Turns a missing request or address into an empty string, so callers always have a pointer they
// can parse and log. The text belongs to the request and lasts no longer than it does.
const char* request_uri(WebKitURIRequest* request) {
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

}  // namespace

std::string navigation_rules_json() {
    // The slash at the end keeps a longer host that merely begins with the app origin from
    // matching.
    const std::string app_origin_prefix = "^" + std::string(app_origin) + "/";
    // Order matters: ignore-previous-rules lifts only what stands before it, so each block comes
    // ahead of its exceptions. A frame's about:blank meets the block, then the about: exception,
    // and loads; a foreign host meets the block alone.
    const nlohmann::json rules = {
        document_rule("child-frame", ".*", "block"),
        document_rule("child-frame", app_origin_prefix, "ignore-previous-rules"),
        document_rule("child-frame", "^about:", "ignore-previous-rules"),
        document_rule("child-frame", "^data:", "ignore-previous-rules"),
        document_rule("top-frame", ".*", "block"),
        document_rule("top-frame", "^" + std::string(app_scheme) + ":", "ignore-previous-rules"),
        document_rule("top-frame", web_address_on(loopback_host), "ignore-previous-rules"),
        document_rule("top-frame", web_address_on(app_host), "ignore-previous-rules"),
    };
    return rules.dump();
}

// ---- NavigationRules ----

// Shared with the compile call, which may finish after the rules' owner is gone.
struct NavigationRules::State {
    // Cleared by the destructor; on_saved then calls no handler.
    bool alive = true;
    // Filter and error are both empty while the compile runs, and exactly one of them is set
    // afterwards.
    BoxedPtr<WebKitUserContentFilter, webkit_user_content_filter_unref> filter;
    std::optional<std::string> error;
    std::vector<ReadyHandler> waiting;
};

NavigationRules::NavigationRules(const std::string& application_identifier) : state_(std::make_shared<State>()) {
    GCharPtr folder(g_build_filename(g_get_user_cache_dir(), application_identifier.c_str(), "navigation-rules", nullptr));
    GObjectPtr<WebKitUserContentFilterStore> store(webkit_user_content_filter_store_new(folder.get()));
    const std::string rules = navigation_rules_json();
    GBytesPtr bytes(g_bytes_new(rules.data(), rules.size()));
    // The new shared_ptr is a second reference to the state, carried through the C callback as a
    // plain pointer; on_saved takes it back and frees it.
    webkit_user_content_filter_store_save(store.get(), "navigation", bytes.get(), nullptr, on_saved, new std::shared_ptr<State>(state_));
}

NavigationRules::~NavigationRules() {
    state_->alive = false;
    // Destroys the queued handlers now, with all they captured, instead of when the compile ends.
    state_->waiting.clear();
}

void NavigationRules::on_saved(GObject* store, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<State>> held(static_cast<std::shared_ptr<State>*>(data));
    State& state = **held;
    GError* error = nullptr;
    state.filter.reset(webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error));
    if (!state.filter) state.error = error_from(error, "the navigation rules cannot be compiled").message;
    if (!state.alive) return;
    // The queue is moved out before the walk, so a handler may call when_ready again or destroy
    // the NavigationRules without changing the vector being walked.
    std::vector<ReadyHandler> waiting = std::move(state.waiting);
    for (const auto& ready : waiting) ready(state.filter.get(), state.error.value_or(""));
}

void NavigationRules::when_ready(ReadyHandler ready) {
    // Either outcome is final. The handler runs inside this call, so whatever it relies on must be
    // set up before when_ready is called.
    if (state_->filter || state_->error) return ready(state_->filter.get(), state_->error.value_or(""));
    state_->waiting.push_back(std::move(ready));
}

// ---- WebViewNavigation ----

WebViewNavigation::WebViewNavigation(WebKitWebView* view, NavigationCallbacks callbacks) : callbacks_(std::move(callbacks)) {
    decide_policy_ = SignalConnection(view, g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this));
    load_changed_ = SignalConnection(view, g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this));
    load_failed_ = SignalConnection(view, g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this));
}

gboolean WebViewNavigation::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<WebViewNavigation*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // Frames' documents and subresources are the rules' business.
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
        // Main frame only: the hooks' answer, not the earlier navigation decision, settles whether
        // the document may commit.
        if (self->ask_once(request_uri(webkit_response_policy_decision_get_request(response)))) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = request_uri(webkit_navigation_action_get_request(action));
    std::optional<NavigationUrl> url = parse_navigation_url(uri);
    if (!url) log_unparsed(uri);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // A new window is never opened, whatever the hooks answer; they may send the address elsewhere.
        if (url) self->callbacks_.ask_hooks(*url);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Frames and the main frame both arrive here and cannot be told apart, so the hooks are not
    // asked and the address need only parse.
    if (url) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

bool WebViewNavigation::ask_once(const char* uri) {
    // The first question settles the whole load: a load refused at its response gets the same
    // refusal if load-failed follows.
    if (asked_) return !refused_;
    asked_ = true;
    std::optional<NavigationUrl> url = parse_navigation_url(uri);
    if (!url) log_unparsed(uri);
    // An address that does not parse is refused before the hooks are called, so *url is never read
    // while empty.
    refused_ = !url || !callbacks_.ask_hooks(*url);
    return !refused_;
}

void WebViewNavigation::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WebViewNavigation*>(data);
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            self->asked_ = false;
            self->refused_ = false;
            self->committed_ = false;
            break;
        case WEBKIT_LOAD_COMMITTED:
            self->committed_ = true;
            self->callbacks_.committed();
            break;
        case WEBKIT_LOAD_FINISHED:
            // A load that was refused or failed before it committed loaded no page.
            if (self->committed_) self->callbacks_.page_loaded();
            break;
        case WEBKIT_LOAD_REDIRECTED:
            break;
    }
}

// TRUE marks the failure as handled, which suppresses WebKit's error page. A load that breaks off
// after its response was allowed reuses that answer, returns FALSE and gets the error page.
gboolean WebViewNavigation::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto* self = static_cast<WebViewNavigation*>(data);
    // A load given up for another navigation was no navigation of its own.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
    // The rules refused the address before it was requested: the hooks hear of it now. Only when they
    // refuse too does the web view stay on its page without an error page.
    return self->ask_once(uri) ? FALSE : TRUE;
}

}  // namespace paldrix
