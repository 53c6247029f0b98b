#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "framework/gobject_ptr.hpp"
#include "framework/navigation.hpp"

namespace paldrix {

// What WebKit itself enforces before it requests a document, whatever any hook answers: a frame inside
// the page loads only the app origin, blank, srcdoc and inline documents; the main frame loads only the
// application's own content (the app scheme, and http or https on the loopback host or the app host).
// WebKit's navigation policy signal cannot tell a frame from the main frame; its rule lists can, and they
// act before the request leaves. The compiled rules are kept in the user's cache folder.
class NavigationRules {
public:
    // Runs with the compiled rules, or with null and the reason when they cannot be made.
    using ReadyHandler = std::function<void(WebKitUserContentFilter* rules, const std::string& error)>;

    explicit NavigationRules(const std::string& application_identifier);
    NavigationRules(const NavigationRules&) = delete;
    NavigationRules& operator=(const NavigationRules&) = delete;
    ~NavigationRules();

    // Runs ready on the main loop once the rules are compiled, or at once when they already are.
    void when_ready(ReadyHandler ready);

private:
    struct State;
    static void on_saved(GObject* store, GAsyncResult* result, gpointer state);
    std::shared_ptr<State> state_;
};

// The rule list in WebKit's content-blocker format.
std::string navigation_rules_json();

// How a web view's navigations reach the application. The main frame's navigations are known for certain
// only by the load signals, which WebKit emits for the main frame alone: its hooks are asked when the main
// document's response arrives or, for an address the rules refused before any request, when its load
// fails. A frame's navigations never reach the hooks. New-window requests are asked at once and never
// open a window.
struct NavigationCallbacks {
    // Asks the navigation hooks; true lets the navigation go on.
    std::function<bool(const NavigationUrl&)> ask_hooks;
    // The main frame committed to a new document.
    std::function<void()> committed;
    // A committed page finished loading.
    std::function<void()> page_loaded;
};

class WebViewNavigation {
public:
    WebViewNavigation(WebKitWebView* view, NavigationCallbacks callbacks);
    WebViewNavigation(const WebViewNavigation&) = delete;
    WebViewNavigation& operator=(const WebViewNavigation&) = delete;

private:
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);

    // Asks the hooks about the main frame's current load, once per load.
    bool ask_once(const char* uri);

    NavigationCallbacks callbacks_;
    bool asked_ = false;
    bool refused_ = false;
    bool committed_ = false;
    SignalConnection decide_policy_;
    SignalConnection load_changed_;
    SignalConnection load_failed_;
};

}  // namespace paldrix
