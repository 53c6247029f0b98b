#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "framework/app_manager.hpp"
#include "framework/gobject_ptr.hpp"

namespace paldrix {

// The one web context of the application: persistent storage in a folder fixed by the
// application identifier, the app scheme, and WebDriver automation when the tests ask for it.
class WebContext {
public:
    // main_web_view answers an automation session's request for a browsing context.
    WebContext(const AppManager& manager, std::function<WebKitWebView*()> main_web_view);
    WebContext(const WebContext&) = delete;
    WebContext& operator=(const WebContext&) = delete;
    ~WebContext();

    WebKitWebContext* get() const { return context_.get(); }
    bool automation() const { return automation_; }

private:
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
    static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);

    const AppManager& manager_;
    std::function<WebKitWebView*()> main_web_view_;
    bool automation_ = false;
    GObjectPtr<WebKitWebContext> context_;
    SignalConnection automation_started_;
    SignalConnection downloads_refused_;
};

}  // namespace paldrix
