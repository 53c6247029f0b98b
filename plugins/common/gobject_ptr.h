#pragma once

// The ownership vocabulary for GLib objects used by the plug-ins. Include only from implementation
// files: the plug-ins' public headers keep GLib and GTK types out of sight.

#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

#include "plugins/common/result.h"

namespace paldrix {

// A move-only strong reference to a GObject. The constructor adopts a reference that the caller
// already owns (what a *_new function returns); ref() takes a new one on a borrowed object.
template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    explicit GObjectPtr(T* adopted) : object_(adopted) {}
    static GObjectPtr ref(T* borrowed) {
        if (borrowed) g_object_ref(borrowed);
        return GObjectPtr(borrowed);
    }

    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& other) noexcept {
        if (this != &other) reset(std::exchange(other.object_, nullptr));
        return *this;
    }
    ~GObjectPtr() { reset(); }

    void reset(T* adopted = nullptr) {
        T* previous = std::exchange(object_, adopted);
        if (previous) g_object_unref(previous);
    }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

struct GFreeDeleter {
    void operator()(void* memory) const { g_free(memory); }
};
struct GErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};

using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// Owns one signal connection and disconnects it when it goes, so that no handler outlives the
// object it points into.
class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong handler_id) : instance_(instance), handler_id_(handler_id) {}
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    SignalConnection(SignalConnection&& other) noexcept
        : instance_(std::exchange(other.instance_, nullptr)), handler_id_(std::exchange(other.handler_id_, 0)) {}
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            disconnect();
            instance_ = std::exchange(other.instance_, nullptr);
            handler_id_ = std::exchange(other.handler_id_, 0);
        }
        return *this;
    }
    ~SignalConnection() { disconnect(); }

    void disconnect() {
        if (instance_ && handler_id_ && g_signal_handler_is_connected(instance_, handler_id_)) {
            g_signal_handler_disconnect(instance_, handler_id_);
        }
        instance_ = nullptr;
        handler_id_ = 0;
    }

private:
    gpointer instance_ = nullptr;
    gulong handler_id_ = 0;
};

}  // namespace paldrix
