#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "framework/app_handle.hpp"

namespace paldrix {

class WebviewHandle;

// Finds the framework's handle of a native web view; null for one the framework does not hold.
using WebviewLookup = std::function<std::shared_ptr<WebviewHandle>(WebKitWebView*)>;

// The two transports of the command bridge on WebKitGTK. Both outlive every web view of the context.
struct CommandTransports {
    AppHandle application;
    WebviewLookup find_webview;
};

// Registers the command endpoint scheme on the context: secure and CORS-enabled, answering posts and
// pre-flights. transports must live as long as the context.
void register_command_endpoint(WebKitWebContext* context, CommandTransports& transports);

// Registers the script message handler on a web view's content manager. The connection's owner
// disconnects it before transports go.
gulong connect_message_handler(WebKitUserContentManager* content, CommandTransports& transports,
                               std::weak_ptr<WebviewHandle> webview);

}  // namespace paldrix
