#include "framework/gtk/web_context_gtk.hpp"

#include "framework/automation.hpp"
#include "framework/gtk/app_scheme_gtk.hpp"
#include "framework/gtk/context_menu_gtk.hpp"

namespace paldrix {
namespace {

// The folders live under the user's data and cache folders, named by the application identifier,
// never beside the program: replacing the program on update cannot move or wipe what the page keeps.
GObjectPtr<WebKitWebsiteDataManager> persistent_data_manager(const std::string& identifier) {
    GCharPtr data_folder(g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr));
    GCharPtr cache_folder(g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr));
    return GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new(
        "base-data-directory", data_folder.get(), "base-cache-directory", cache_folder.get(), nullptr));
}

}  // namespace

WebContext::WebContext(const AppManager& manager, std::function<WebKitWebView*()> main_web_view)
    : manager_(manager), main_web_view_(std::move(main_web_view)), automation_(automation_requested()) {
    auto data_manager = persistent_data_manager(manager.configuration.identifier);
    context_.reset(webkit_web_context_new_with_website_data_manager(data_manager.get()));
    register_app_scheme(context_.get(), manager.assets);
    downloads_refused_ = refuse_downloads(context_.get());

    if (automation_) {
        webkit_web_context_set_automation_allowed(context_.get(), TRUE);
        automation_started_ = SignalConnection(
            context_.get(), g_signal_connect(context_.get(), "automation-started", G_CALLBACK(on_automation_started), this));
    }
}

WebContext::~WebContext() {
    automation_started_.disconnect();
    downloads_refused_.disconnect();
}

void WebContext::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    auto* context = static_cast<WebContext*>(self);
    BoxedPtr<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
    const PackageInfo& package = context->manager_.package_info;
    webkit_application_info_set_name(info.get(), package.name.c_str());
    webkit_application_info_set_version(info.get(), package.version.major, package.version.minor, package.version.patch);
    webkit_automation_session_set_application_info(session, info.get());
    // The session belongs to the context and goes before it, so this connection needs no owner of
    // its own.
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
}

WebKitWebView* WebContext::on_create_web_view(WebKitAutomationSession*, gpointer self) {
    return static_cast<WebContext*>(self)->main_web_view_();
}

}  // namespace paldrix
