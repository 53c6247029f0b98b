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
#include "framework/event_registry.hpp"
#include "framework/fatal.hpp"
#include "framework/gobject_ptr.hpp"
#include "framework/gtk/command_transport_gtk.hpp"
#include "framework/gtk/context_menu_gtk.hpp"
#include "framework/gtk/navigation_policy_gtk.hpp"
#include "framework/gtk/web_process_crash_gtk.hpp"
#include "framework/gtk/web_context_gtk.hpp"
#include "framework/gtk/web_view_settings_gtk.hpp"
#include "framework/hardware_acceleration.hpp"
#include "framework/main_thread.hpp"
#include "framework/webview_handle.hpp"
#include "framework/window_system.hpp"

namespace paldrix {
namespace {

// A web view as commands, channels and events reach it. It points at the native view only while the
// window lives; afterwards scripts are dropped and the address is empty.
class GtkWebview final : public WebviewHandle {
public:
    // The view is borrowed without a reference, so detach() must be called before the view goes.
    GtkWebview(std::string label, WebKitWebView* view) : label_(std::move(label)), view_(view) {}

    const std::string& label() const override { return label_; }
    // A window holds one web view, so both share one label.
    const std::string& window_label() const override { return label_; }
    // The address of the document the web view has committed to. The web view's own address changes
    // as soon as a navigation starts, while the old document can still send calls: those must be judged
    // by the document that sends them.
    std::string current_url() const override { return view_ ? committed_url_ : std::string(); }
    // Runs at the commit signal, when the view's address is that of the new document. A missing
    // address is kept as empty.
    void record_commit() {
        const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
        committed_url_ = uri ? uri : "";
    }
    void evaluate_script(const std::string& script) override {
        // The length -1 means that the script ends at its null byte. No callback is passed, so
        // neither its result nor an exception it throws is reported here.
        if (view_) webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    // Others share this handle and can keep it after the window is gone; from here on it answers
    // without touching the view.
    void detach() { view_ = nullptr; }
    WebKitWebView* view() const { return view_; }

private:
    std::string label_;
    WebKitWebView* view_;
    // Empty until the first commit, so calls made before it are judged against an empty address.
    std::string committed_url_;
};

class GtkWindowSystemRuntime;

// One window with the web view that fills it, as the runtime keeps it.
struct NativeWindow final : public WindowControl {
    // Lets on_size_allocated, which receives only the record, reach the runtime.
    GtkWindowSystemRuntime* runtime = nullptr;
    std::string label;
    GObjectPtr<GtkWindow> window;
    GObjectPtr<WebKitWebView> web_view;
    GObjectPtr<GdkPixbuf> icon;
    std::shared_ptr<GtkWebview> handle;
    // The size last sent to the page, in physical pixels.
    PhysicalSize last_inner_size;
    SignalConnection window_destroyed;
    SignalConnection close_requested;
    SignalConnection size_allocated;
    SignalConnection script_messages;
    SignalConnection context_menus;
    std::unique_ptr<WebViewNavigation> navigation;
    std::unique_ptr<WebProcessCrashRecovery> crash_recovery;

    ~NativeWindow() override {
        // The handle is detached and the signals disconnected before the window is destroyed.
        // Otherwise the destroy below would call on_window_destroyed, and forget_window would
        // change windows_ while this record is being removed from it.
        if (handle) handle->detach();
        window_destroyed.disconnect();
        close_requested.disconnect();
        size_allocated.disconnect();
        script_messages.disconnect();
        context_menus.disconnect();
        navigation.reset();
        crash_recovery.reset();
        // When the window itself is closing, the record is dropped from within its destroy signal
        // and the widget must not be destroyed again. When the runtime clears its records, or
        // create_window gives up halfway, this call takes the window down.
        if (window && !gtk_widget_in_destruction(GTK_WIDGET(window.get()))) gtk_widget_destroy(GTK_WIDGET(window.get()));
    }

    GtkWidget* widget() const { return GTK_WIDGET(window.get()); }

    bool is_visible() const override { return gtk_widget_get_visible(widget()); }
    bool is_fullscreen() const override {
        GdkWindow* native = gtk_widget_get_window(widget());
        // Without a GDK window there is no state to read, and the answer is no.
        return native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    }
    bool is_maximized() const override { return gtk_window_is_maximized(window.get()); }
    std::string title() const override {
        const char* title = gtk_window_get_title(window.get());
        return title ? title : "";
    }
    // Measures the web view and not the window, so decorations do not count. An allocation of 800
    // by 600 at scale 2 gives 1600 by 1200.
    PhysicalSize inner_size() const override {
        GtkAllocation allocation{};
        gtk_widget_get_allocation(GTK_WIDGET(web_view.get()), &allocation);
        const int scale = gtk_widget_get_scale_factor(widget());
        return {std::int64_t{allocation.width} * scale, std::int64_t{allocation.height} * scale};
    }
    double scale_factor() const override { return gtk_widget_get_scale_factor(widget()); }

    void show() override { gtk_widget_show(widget()); }
    void hide() override { gtk_widget_hide(widget()); }
    // Presenting also shows a hidden window, so focusing one makes it visible.
    void set_focus() override { gtk_window_present(window.get()); }
    void minimize() override { gtk_window_iconify(window.get()); }
    void unminimize() override { gtk_window_deiconify(window.get()); }
    void maximize() override { gtk_window_maximize(window.get()); }
    void toggle_maximize() override {
        if (is_maximized()) {
            gtk_window_unmaximize(window.get());
        } else {
            gtk_window_maximize(window.get());
        }
    }
    void center() override {
        GdkDisplay* display = gtk_widget_get_display(widget());
        GdkWindow* native = gtk_widget_get_window(widget());
        // Before the window is realized it is on no monitor yet, so the primary one is used; with
        // no monitor at all the window stays where it is.
        GdkMonitor* monitor = native ? gdk_display_get_monitor_at_window(display, native) : gdk_display_get_primary_monitor(display);
        if (!monitor) return;
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        int width = 0;
        int height = 0;
        gtk_window_get_size(window.get(), &width, &height);
        // The area's own origin is added because only one monitor can start at 0. For an area from
        // x = 1920 that is 1920 wide, an 800 wide window goes to 1920 + 560 = 2480. A window
        // larger than the area gets a negative offset and overhangs on both sides.
        gtk_window_move(window.get(), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
    }
    void set_size(double logical_width, double logical_height) override {
        // GTK sizes are logical already, so no scale is applied. Halves round away from zero:
        // 799.5 becomes 800.
        gtk_window_resize(window.get(), static_cast<int>(std::lround(logical_width)), static_cast<int>(std::lround(logical_height)));
    }
    // Takes the same route as the window's close button. Once the window is destroyed,
    // forget_window drops this record.
    void close() override { gtk_window_close(window.get()); }
    Result<void> start_dragging() override {
        GdkDisplay* display = gtk_widget_get_display(widget());
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return Error{"there is no pointer to drag the window with"};
        int x = 0;
        int y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        // The request comes from the page, so no GDK event is at hand: the drag is started as if
        // button 1 had been pressed at the pointer's present position, with the current time in
        // place of an event's.
        gtk_window_begin_move_drag(window.get(), 1, x, y, GDK_CURRENT_TIME);
        return success();
    }
    // The window queries cast this back to a GtkWindow, so it must stay one.
    void* native_window() const override { return window.get(); }
};

// Rows are packed RGBA with 8 bits a channel, so a 32 pixel wide icon has a row stride of 128
// bytes. No free function is passed, so the pixels must outlive the image.
GObjectPtr<GdkPixbuf> pixbuf_from(const WindowIcon& icon) {
    // The pixels stay in the program's read-only data; the image only refers to them.
    return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                          static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                          static_cast<int>(icon.width * 4), nullptr, nullptr));
}

GObjectPtr<WebKitUserContentManager> content_manager_with(const std::vector<std::string>& scripts) {
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    for (const std::string& source : scripts) {
        // The scripts run in the top frame only, before the document's own. The manager keeps its
        // own reference, so this one can be dropped after each pass.
        BoxedPtr<WebKitUserScript, webkit_user_script_unref> script(webkit_user_script_new(
            source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(content.get(), script.get());
    }
    return content;
}

// Owns the windows and what they share. create_window adds a record, the destroy signal removes it
// through forget_window, and run() drives the loop until the last window goes, exit() is called or
// a callback fails. Its address is handed to GLib as callback data, so it must not move.
class GtkWindowSystemRuntime final : public WindowSystemRuntime {
public:
    explicit GtkWindowSystemRuntime(AppManager& manager)
        : manager_(manager), web_view_settings_(web_view_settings(hardware_acceleration_at_start())) {
        // Until this is recorded every thread counts as the loop's. The runtime must therefore be
        // built on the thread that later calls run().
        record_event_loop_thread();
    }

    WindowControl* window(std::string_view label) override { return find_window(label); }

    ~GtkWindowSystemRuntime() override {
        // Windows go first, because their views use the web context and their message handlers use
        // the transports. run() repeats this order itself, since std::exit does not unwind the
        // stack.
        windows_.clear();
        web_context_.reset();
        transports_.reset();
        navigation_rules_.reset();
    }

    Result<void> create_window(const WindowRequest& request) override {
        // The shared parts are made once, with the first window, and serve all later ones. They
        // are held by pointer so that the references handed out here stay valid. The manager must
        // itself be held by a shared_ptr for shared_from_this() to work.
        if (!web_context_) {
            web_context_ = std::make_unique<WebContext>(manager_, [this] { return main_web_view(); });
            transports_ = std::make_unique<CommandTransports>(CommandTransports{
                AppHandle(manager_.shared_from_this(), this), [this](WebKitWebView* view) { return find_webview(view); }});
            register_command_endpoint(web_context_->get(), *transports_);
            navigation_rules_ = std::make_unique<NavigationRules>(manager_.configuration.identifier);
        }
        // The record stays local until the window is complete, so an early return destroys it
        // along with whatever native parts it already holds.
        auto native = std::make_unique<NativeWindow>();
        native->label = request.label;
        native->runtime = this;

        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        if (!window) return Error{"the native window `" + request.label + "` could not be created"};
        // GTK's list of toplevels owns the window until it is destroyed; this reference keeps the
        // object valid for as long as the record points at it.
        native->window = GObjectPtr<GtkWindow>::ref(GTK_WINDOW(window));

        auto content = content_manager_with(request.page_scripts);
        // The web context, the content manager and the automation flag can be set only while the
        // view is being created, so they are passed as construction properties.
        GtkWidget* web_view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_->get(), "settings",
                                                      web_view_settings_.get(), "user-content-manager", content.get(),
                                                      "is-controlled-by-automation", web_context_->automation() ? TRUE : FALSE,
                                                      nullptr));
        if (!web_view) return Error{"the web view of window `" + request.label + "` could not be created"};
        // A new widget carries a floating reference. Sinking it makes this reference the record's
        // own, so the view stays valid after its container lets go of it.
        native->web_view = GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref_sink(web_view)));
        native->handle = std::make_shared<GtkWebview>(request.label, native->web_view.get());
        // Connected before anything is loaded, so the page's first message already finds its
        // receiver.
        native->script_messages = SignalConnection(content.get(), connect_message_handler(content.get(), *transports_, native->handle));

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
        // The handler gets the window as its data, because it is the window that has to be
        // destroyed when the page closes its view.
        native->close_requested =
            SignalConnection(web_view, g_signal_connect(web_view, "close", G_CALLBACK(on_close_requested), window));
        native->context_menus = filter_context_menus(WEBKIT_WEB_VIEW(web_view));
        // The callbacks keep a reference to the record. It lives on the heap, so moving the
        // unique_ptr into windows_ below leaves its address unchanged, and the destructor resets
        // navigation before the record goes.
        native->navigation = std::make_unique<WebViewNavigation>(WEBKIT_WEB_VIEW(web_view), navigation_callbacks(*native));
        native->crash_recovery = std::make_unique<WebProcessCrashRecovery>(request.label, WEBKIT_WEB_VIEW(web_view), GTK_WINDOW(window));
        native->size_allocated =
            SignalConnection(web_view, g_signal_connect(web_view, "size-allocate", G_CALLBACK(on_size_allocated), native.get()));

        // Showing can already trigger size-allocate. The handler works from the record pointer it
        // was given, so the window need not be in windows_ yet.
        gtk_widget_show_all(window);
        gtk_widget_grab_focus(web_view);
        gtk_window_present(GTK_WINDOW(window));
        windows_.push_back(std::move(native));
        // Must follow the push_back: with the rules already compiled the handler runs at once and
        // looks the window up by label, and a window not yet listed would stay empty.
        load_when_rules_are_ready(request.label, request.url);
        return success();
    }

    void run(std::function<void()> on_ready) override {
        on_ready_ = std::move(on_ready);
        // on_ready runs from within the loop rather than before it, so an exit() or a failure
        // inside it has a running loop to stop.
        g_idle_add_full(G_PRIORITY_DEFAULT, on_first_event, this, nullptr);
        gtk_main();

        // A failure leaves here, ahead of the exit steps: the plug-ins are not told, the cleanup
        // function does not run and the process is not ended by this method.
        if (failure_) std::rethrow_exception(failure_);
        // Work running beside the loop ends before anything it may still touch is taken down.
        manager_.with_plugins([](const PluginStore& plugins) { plugins.application_exiting(); });
        windows_.clear();
        web_context_.reset();
        transports_.reset();
        navigation_rules_.reset();
        // Runs when windows, context, transports and rules are gone, so it must not use any of
        // them.
        if (after_exit_cleanup_) after_exit_cleanup_();
        std::fflush(stdout);
        // A call to run() therefore never returns normally: it ends the process or throws.
        std::exit(exit_code_);
    }

    // Only notes the code and the cleanup and stops the loop; run() does the rest once gtk_main
    // returns. A second call before that replaces both.
    void exit(int exit_code, std::function<void()> after_cleanup) override {
        exit_code_ = exit_code;
        after_exit_cleanup_ = std::move(after_cleanup);
        gtk_main_quit();
    }

private:
    // Every call from GLib into the application passes here: a failure is kept, the loop is told to
    // stop and delivers nothing more, and run() raises the failure again outside GTK's frames.
    template <typename F>
    void guarded(F&& handle_event) noexcept {
        // Dropping later events keeps the first failure from being overwritten by one that merely
        // follows from it.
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

    // Destroys the window directly, without the delete-event that a close button sends. The
    // destroy signal then leads to forget_window.
    static void on_close_requested(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

    // Only the main frame's navigations and new-window requests reach the plug-ins' navigation hooks; a
    // hook that fails refuses. A committed load fixes the document by which later calls are judged; every
    // finished page load is told to the plug-ins, in store order.
    NavigationCallbacks navigation_callbacks(NativeWindow& native) {
        return NavigationCallbacks{
            [this, &native](const NavigationUrl& url) {
                // Stays false when guarded() catches a failure or skips the call, so navigations
                // are also refused while an earlier failure is stopping the loop.
                bool allowed = false;
                guarded([&] {
                    allowed = manager_.with_plugins([&](const PluginStore& plugins) { return plugins.allows_navigation(native.label, url); });
                });
                return allowed;
            },
            [&native] { native.handle->record_commit(); },
            [this, &native] {
                guarded([&] {
                    // Passed to the plug-ins with the window's handle, so they can act on the
                    // application from within the call.
                    AppHandle application(manager_.shared_from_this(), this);
                    manager_.with_plugins([&](const PluginStore& plugins) { plugins.page_loaded(application, *native.handle); });
                });
            },
        };
    }

    // The first page loads only under the navigation rules; without them the window stays empty.
    void load_when_rules_are_ready(const std::string& label, const std::string& url) {
        // Label and address are copied and the window is looked up again, because it may have
        // closed while the rules were compiling and a stored pointer would dangle. The runtime
        // itself stays valid, since destroying its navigation_rules_ drops the handlers still
        // waiting.
        navigation_rules_->when_ready([this, label, url](WebKitUserContentFilter* rules, const std::string& error) {
            NativeWindow* native = find_window(label);
            if (!native) return;
            if (!rules) {
                std::fprintf(stderr, "%s; the page of window `%s` is not loaded\n", error.c_str(), label.c_str());
                return;
            }
            // The filter has to be attached before the load starts, or the first request would go
            // out without the rules.
            webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(native->web_view.get()), rules);
            webkit_web_view_load_uri(native->web_view.get(), url.c_str());
        });
    }

    NativeWindow* find_window(std::string_view label) const {
        for (const auto& native : windows_) {
            if (native->label == label) return native.get();
        }
        return nullptr;
    }

    // Every change of the web view's size is told to the page's listeners of its window.
    static void on_size_allocated(GtkWidget*, GdkRectangle*, gpointer data) {
        auto* native = static_cast<NativeWindow*>(data);
        GtkWindowSystemRuntime* runtime = native->runtime;
        runtime->guarded([&] {
            const PhysicalSize size = native->inner_size();
            // GTK allocates again even when nothing changed, and those repeats are not sent. The
            // comparison is in physical pixels, so a new scale with the same logical size counts
            // as a change.
            if (size.width == native->last_inner_size.width && size.height == native->last_inner_size.height) return;
            native->last_inner_size = size;
            runtime->manager_.events().emit_to(native->label, window_resized_event, {{"width", size.width}, {"height", size.height}});
        });
    }

    // Gives null for a view whose window is already forgotten. The returned handle is shared, so a
    // caller may keep it past the window's end.
    std::shared_ptr<WebviewHandle> find_webview(WebKitWebView* view) const {
        for (const auto& native : windows_) {
            if (native->web_view.get() == view) return native->handle;
        }
        return nullptr;
    }

    void forget_window(GtkWidget* window) {
        std::erase_if(windows_, [&](const std::unique_ptr<NativeWindow>& native) {
            if (GTK_WIDGET(native->window.get()) != window) return false;
            // Released while the record that holds the label string still exists; erase_if
            // destroys the record afterwards.
            manager_.release_window_label(native->label);
            return true;
        });
        // The last window is gone: the application ends normally.
        if (windows_.empty()) gtk_main_quit();
    }

    // The oldest window still open counts as the main one, so the role passes on when the first
    // closes. An automation session that asks while no window exists gets null.
    WebKitWebView* main_web_view() const { return windows_.empty() ? nullptr : windows_.front()->web_view.get(); }

    AppManager& manager_;
    GObjectPtr<WebKitSettings> web_view_settings_;
    std::unique_ptr<WebContext> web_context_;
    std::unique_ptr<CommandTransports> transports_;
    std::unique_ptr<NavigationRules> navigation_rules_;
    // In order of creation. Held by pointer, so records keep their address for the signal handlers
    // when the vector grows or shrinks.
    std::vector<std::unique_ptr<NativeWindow>> windows_;
    std::function<void()> on_ready_;
    // Set by guarded() alone. Once set, it silences all further guarded events.
    std::exception_ptr failure_;
    // Stays 0 when the loop ends because the last window closed.
    int exit_code_ = 0;
    std::function<void()> after_exit_cleanup_;
};

}  // namespace

std::unique_ptr<WindowSystemRuntime> create_window_system_runtime(AppManager& manager) {
    // On Linux the process id equals the thread id in the main thread only.
    if (getpid() != gettid()) fail_fatally("the event loop can only be created on the main thread");
    // GTK gets no command line: the program interprets none, and neither may the toolkit.
    if (!gtk_init_check(nullptr, nullptr)) {
        fail_fatally("cannot open the display: start the program in a graphical session (DISPLAY or WAYLAND_DISPLAY)");
    }
    // GTK 3 uses the program name as the Wayland app id of its windows, so it has to be set before
    // the first one is created.
    g_set_prgname(manager.configuration.identifier.c_str());
    g_set_application_name(manager.configuration.product_name.c_str());
    return std::make_unique<GtkWindowSystemRuntime>(manager);
}

}  // namespace paldrix
