// The window facts of the core window commands, read from GTK and GDK.

#include "framework/window_queries.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "framework/gobject_ptr.hpp"

namespace paldrix {
namespace {

// native_window() returns a void pointer, so the cast holds only for window controls that hand out
// a GtkWindow, as NativeWindow does.
GtkWindow* gtk_window_of(const WindowControl& window) { return GTK_WINDOW(window.native_window()); }

int scale_of(GtkWindow* window) { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }

// Widening to 64 bits before multiplying keeps the product from overflowing an int. At scale 2 the
// point (100, 50) becomes (200, 100).
PhysicalPosition physical_position(int x, int y, int scale) { return {std::int64_t{x} * scale, std::int64_t{y} * scale}; }
PhysicalSize physical_size(int width, int height, int scale) { return {std::int64_t{width} * scale, std::int64_t{height} * scale}; }

// A window that is not realized has no GDK window. The empty state then has no flag set, so it
// reads as neither minimized nor always on top.
GdkWindowState native_state(GtkWindow* window) {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    return native ? gdk_window_get_state(native) : GdkWindowState{};
}

// The desktop's theme: a dark variant preferred by the settings, or a theme named as dark.
WindowTheme desktop_theme(GtkWindow* window) {
    GtkSettings* settings = gtk_settings_get_for_screen(gtk_widget_get_screen(GTK_WIDGET(window)));
    gboolean prefer_dark = FALSE;
    gchar* theme_name = nullptr;
    // g_object_get returns the theme name as a copy that the caller must free, hence the owning
    // pointer below. The name may be null.
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme_name, nullptr);
    GCharPtr name(theme_name);
    std::string lowered = name ? name.get() : "";
    // The parameter is unsigned char because std::tolower is undefined for the negative values
    // that a plain char of a non-ASCII name can have.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Only the ending counts: Name-Dark and Name:dark are dark, while Name-darker is not.
    return prefer_dark || lowered.ends_with("-dark") || lowered.ends_with(":dark") ? WindowTheme::dark : WindowTheme::light;
}

// GDK reports both rectangles in application pixels, and they are multiplied by this monitor's own
// scale: 1920 by 1080 at scale 2 becomes 3840 by 2160. The work area leaves out panels and docks.
Monitor monitor_of(GdkMonitor* monitor) {
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry{};
    GdkRectangle work_area{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work_area);
    const char* model = gdk_monitor_get_model(monitor);
    const char* maker = gdk_monitor_get_manufacturer(monitor);
    std::string name = model ? model : "";
    // Maker A and model B give "A B"; when only one is known it stands alone without a space, and
    // with neither the name is empty.
    if (maker && *maker) name = name.empty() ? maker : std::string(maker) + " " + name;
    return Monitor{name,
                   physical_position(geometry.x, geometry.y, scale),
                   physical_size(geometry.width, geometry.height, scale),
                   physical_position(work_area.x, work_area.y, scale),
                   physical_size(work_area.width, work_area.height, scale),
                   static_cast<double>(scale)};
}

std::optional<Monitor> maybe_monitor(GdkMonitor* monitor) {
    if (!monitor) return std::nullopt;
    return monitor_of(monitor);
}

GdkDisplay* display_of(const WindowControl& window) { return gtk_widget_get_display(GTK_WIDGET(gtk_window_of(window))); }

}  // namespace

WindowState window_state(const WindowControl& control) {
    GtkWindow* window = gtk_window_of(control);
    // One scale, the window's, is used for every position and size below, so they can be compared
    // with each other.
    const int scale = scale_of(window);
    const GdkWindowState state = native_state(window);
    WindowState facts;
    facts.focused = gtk_window_is_active(window);
    facts.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    facts.decorated = gtk_window_get_decorated(window);
    facts.resizable = gtk_window_get_resizable(window);
    facts.closable = gtk_window_get_deletable(window);
    facts.enabled = gtk_widget_get_sensitive(GTK_WIDGET(window));
    facts.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
    facts.theme = desktop_theme(window);
    if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window))) {
        int x = 0;
        int y = 0;
        gdk_window_get_origin(native, &x, &y);
        facts.inner_position = physical_position(x, y, scale);
        GdkRectangle frame{};
        // The frame extents include the window manager's title bar and borders, whereas the origin
        // above is that of the window's own area.
        gdk_window_get_frame_extents(native, &frame);
        facts.outer_position = physical_position(frame.x, frame.y, scale);
        facts.outer_size = physical_size(frame.width, frame.height, scale);
    } else {
        // Not yet on screen: the size it will have, without a frame.
        int width = 0;
        int height = 0;
        // Both positions keep their default values on this path, because a window without a GDK
        // window has no place on the screen.
        gtk_window_get_size(window, &width, &height);
        facts.outer_size = physical_size(width, height, scale);
    }
    return facts;
}

std::optional<Monitor> current_monitor(const WindowControl& window) {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(gtk_window_of(window)));
    // Before the window is realized no monitor can be derived from it, so the primary one is
    // given.
    if (!native) return primary_monitor(window);
    return maybe_monitor(gdk_display_get_monitor_at_window(display_of(window), native));
}

std::optional<Monitor> primary_monitor(const WindowControl& window) {
    GdkDisplay* display = display_of(window);
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    // Without a primary one marked, the first monitor stands in, as desktops treat it.
    if (!primary && gdk_display_get_n_monitors(display) > 0) primary = gdk_display_get_monitor(display, 0);
    return maybe_monitor(primary);
}

std::vector<Monitor> available_monitors(const WindowControl& window) {
    GdkDisplay* display = display_of(window);
    std::vector<Monitor> monitors;
    for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
        // A null monitor is skipped rather than reported empty, so the list can be shorter than
        // the count, or empty.
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, index)) monitors.push_back(monitor_of(monitor));
    }
    return monitors;
}

// The point is in physical pixels, since it is compared with scaled rectangles.
std::optional<Monitor> monitor_from_point(const WindowControl& window, double x, double y) {
    GdkDisplay* display = display_of(window);
    for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, index);
        if (!monitor) continue;
        const Monitor found = monitor_of(monitor);
        // Left and top edges belong to the monitor, right and bottom edges do not. With one
        // monitor from 0 to 1920 and the next starting at 1920, x = 1919 is on the first and x =
        // 1920 on the second. If monitors overlap or mirror each other, the lowest index wins.
        const bool inside = x >= static_cast<double>(found.position.x) && y >= static_cast<double>(found.position.y) &&
                            x < static_cast<double>(found.position.x + found.size.width) &&
                            y < static_cast<double>(found.position.y + found.size.height);
        if (inside) return found;
    }
    return std::nullopt;
}

// Empty when the display has no seat or the seat has no pointer. The scale is the window's own,
// whichever monitor the pointer is on.
std::optional<PhysicalPosition> cursor_position(const WindowControl& window) {
    GdkSeat* seat = gdk_display_get_default_seat(display_of(window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::nullopt;
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return physical_position(x, y, scale_of(gtk_window_of(window)));
}

PhysicalPosition webview_position(const WindowControl& window) {
    // The web view is the window's single child. Its allocation is relative to the window, so the
    // result is an offset inside it and not a place on the screen; without a child it is the
    // default position.
    GtkWidget* view = gtk_bin_get_child(GTK_BIN(gtk_window_of(window)));
    if (!view) return {};
    GtkAllocation allocation{};
    gtk_widget_get_allocation(view, &allocation);
    return physical_position(allocation.x, allocation.y, scale_of(gtk_window_of(window)));
}

// inner_size() is already in physical pixels, so multiplying by the scale here would apply it
// twice.
PhysicalSize webview_size(const WindowControl& window) { return window.inner_size(); }

}  // namespace paldrix
