#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/result.hpp"

namespace paldrix {

struct PhysicalSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// One web view as commands, channels and events see it. The window system keeps the native view; once
// it is gone, scripts sent here are dropped and the current address is empty.
class WebviewHandle {
public:
    virtual ~WebviewHandle() = default;

    virtual const std::string& label() const = 0;
    virtual const std::string& window_label() const = 0;
    // The address the web view shows now, as the native side knows it (never as the page claims it).
    virtual std::string current_url() const = 0;
    // Runs a script in the page; main thread only.
    virtual void evaluate_script(const std::string& script) = 0;
};

// The page's callback entry point: the script that hands value to the callback registered under id.
std::string deliver_script(std::uint32_t callback_id, const nlohmann::json& value);

// The window operations of the core window commands. Main thread only.
class WindowControl {
public:
    virtual ~WindowControl() = default;

    virtual bool is_visible() const = 0;
    virtual bool is_fullscreen() const = 0;
    virtual bool is_maximized() const = 0;
    virtual std::string title() const = 0;
    virtual PhysicalSize inner_size() const = 0;
    virtual double scale_factor() const = 0;

    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void set_focus() = 0;
    virtual void minimize() = 0;
    virtual void unminimize() = 0;
    virtual void maximize() = 0;
    virtual void toggle_maximize() = 0;
    virtual void center() = 0;
    virtual void set_size(double logical_width, double logical_height) = 0;
    virtual void close() = 0;
    // Lets the user move the window with the pointer, as a press on a title bar does.
    virtual Result<void> start_dragging() = 0;
    // The platform's window object (a GtkWindow* here), for plug-ins that place native dialogs above it.
    virtual void* native_window() const = 0;
};

}  // namespace paldrix
