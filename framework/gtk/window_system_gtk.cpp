// The window system on GTK 3 with WebKitGTK web views, driven by the GTK main loop.

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "framework/app_manager.hpp"
#include "framework/fatal.hpp"
#include "framework/gobject_ptr.hpp"
#include "framework/gtk/web_context_gtk.hpp"
#include "framework/window_system.hpp"

namespace paldrix {
namespace {

// One window with the web view that fills it, as the runtime keeps it.
struct NativeWindow {
    std::string label;
    GObjectPtr<GtkWindow> window;
    GObjectPtr<WebKitWebView> web_view;
    GObjectPtr<GdkPixbuf> icon;
    SignalConnection window_destroyed;
    SignalConnection close_requested;

    ~NativeWindow() {
        window_destroyed.disconnect();
        close_requested.disconnect();
        if (window && !gtk_widget_in_destruction(GTK_WIDGET(window.get()))) gtk_widget_destroy(GTK_WIDGET(window.get()));
    }
};

GObjectPtr<GdkPixbuf> pixbuf_from(const WindowIcon& icon) {
    // The pixels stay in the program's read-only data; the image only refers to them.
    return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                          static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                          static_cast<int>(icon.width * 4), nullptr, nullptr));
}

GObjectPtr<WebKitUserContentManager> content_manager_with(const std::vector<std::string>& scripts) {
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    for (const std::string& source : scripts) {
        BoxedPtr<WebKitUserScript, webkit_user_script_unref> script(webkit_user_script_new(
            source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(content.get(), script.get());
    }
    return content;
}

class GtkWindowSystemRuntime final : public WindowSystemRuntime {
public:
    explicit GtkWindowSystemRuntime(AppManager& manager) : manager_(manager) {}

    ~GtkWindowSystemRuntime() override {
        windows_.clear();
        web_context_.reset();
    }

    Result<void> create_window(const WindowRequest& request) override {
        if (!web_context_) {
            web_context_ = std::make_unique<WebContext>(manager_, [this] { return main_web_view(); });
        }
        auto native = std::make_unique<NativeWindow>();
        native->label = request.label;

        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        if (!window) return Error{"the native window `" + request.label + "` could not be created"};
        // GTK's list of toplevels owns the window until it is destroyed; this reference keeps the
        // object valid for as long as the record points at it.
        native->window = GObjectPtr<GtkWindow>::ref(GTK_WINDOW(window));

        auto content = content_manager_with(request.page_scripts);
        GtkWidget* web_view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_->get(),
                                                      "user-content-manager", content.get(), "is-controlled-by-automation",
                                                      web_context_->automation() ? TRUE : FALSE, nullptr));
        if (!web_view) return Error{"the web view of window `" + request.label + "` could not be created"};
        native->web_view = GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref_sink(web_view)));

        gtk_window_set_title(GTK_WINDOW(window), request.title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(std::lround(request.inner_size.width)),
                                    static_cast<int>(std::lround(request.inner_size.height)));
        native->icon = pixbuf_from(request.icon);
        gtk_window_set_icon(GTK_WINDOW(window), native->icon.get());

        // Items dragged in from outside do not reach the page: the web view accepts no drops.
        gtk_drag_dest_unset(web_view);
        gtk_container_add(GTK_CONTAINER(window), web_view);

        native->window_destroyed =
            SignalConnection(window, g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), this));
        native->close_requested =
            SignalConnection(web_view, g_signal_connect(web_view, "close", G_CALLBACK(on_close_requested), window));

        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web_view), request.url.c_str());
        gtk_widget_show_all(window);
        gtk_widget_grab_focus(web_view);
        gtk_window_present(GTK_WINDOW(window));
        windows_.push_back(std::move(native));
        return success();
    }

    void run(std::function<void()> on_ready) override {
        on_ready_ = std::move(on_ready);
        g_idle_add_full(G_PRIORITY_DEFAULT, on_first_event, this, nullptr);
        gtk_main();

        if (failure_) std::rethrow_exception(failure_);
        windows_.clear();
        web_context_.reset();
        std::fflush(stdout);
        std::exit(0);
    }

private:
    // Every call from GLib into the application passes here: a failure is kept, the loop is told to
    // stop and delivers nothing more, and run() raises the failure again outside GTK's frames.
    template <typename F>
    void guarded(F&& handle_event) noexcept {
        if (failure_) return;
        try {
            handle_event();
        } catch (...) {
            failure_ = std::current_exception();
            gtk_main_quit();
        }
    }

    static gboolean on_first_event(gpointer self) {
        auto* runtime = static_cast<GtkWindowSystemRuntime*>(self);
        runtime->guarded([runtime] { runtime->on_ready_(); });
        return G_SOURCE_REMOVE;
    }

    static void on_window_destroyed(GtkWidget* window, gpointer self) {
        auto* runtime = static_cast<GtkWindowSystemRuntime*>(self);
        runtime->guarded([runtime, window] { runtime->forget_window(window); });
    }

    static void on_close_requested(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

    void forget_window(GtkWidget* window) {
        std::erase_if(windows_, [&](const std::unique_ptr<NativeWindow>& native) {
            if (GTK_WIDGET(native->window.get()) != window) return false;
            manager_.release_window_label(native->label);
            return true;
        });
        // The last window is gone: the application ends normally.
        if (windows_.empty()) gtk_main_quit();
    }

    WebKitWebView* main_web_view() const { return windows_.empty() ? nullptr : windows_.front()->web_view.get(); }

    AppManager& manager_;
    std::unique_ptr<WebContext> web_context_;
    std::vector<std::unique_ptr<NativeWindow>> windows_;
    std::function<void()> on_ready_;
    std::exception_ptr failure_;
};

}  // namespace

std::unique_ptr<WindowSystemRuntime> create_window_system_runtime(AppManager& manager) {
    if (getpid() != gettid()) fail_fatally("the event loop can only be created on the main thread");
    // GTK gets no command line: the program interprets none, and neither may the toolkit.
    if (!gtk_init_check(nullptr, nullptr)) {
        fail_fatally("cannot open the display: start the program in a graphical session (DISPLAY or WAYLAND_DISPLAY)");
    }
    g_set_prgname(manager.configuration.identifier.c_str());
    g_set_application_name(manager.configuration.product_name.c_str());
    return std::make_unique<GtkWindowSystemRuntime>(manager);
}

}  // namespace paldrix
