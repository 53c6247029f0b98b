#pragma once

#include "framework/plugin.hpp"

namespace paldrix {

// "http": fetch {clientConfig} (the request's id), fetch_send {rid} (status, headers and the body's id),
// fetch_read_body {rid} (the body as raw bytes) and fetch_cancel {rid}. A URL outside the command scopes
// that granted the call is refused; sending runs on a worker thread.
PluginBuilder http_plugin();

}  // namespace paldrix
