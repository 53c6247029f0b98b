#pragma once

// Callback channels: ordered messages from the native side to one page callback that stays registered
// for many deliveries. A command receives a channel as an argument whose value is "__CHANNEL__:<id>".

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "framework/command.hpp"

namespace paldrix {

inline constexpr std::string_view channel_plugin_name = "__CHANNEL__";
inline constexpr std::string_view channel_id_header = "paldrix-channel-id";

// Messages whose script text would exceed this many bytes wait in the channel message queue and are
// collected by the page with the channel fetch command instead of travelling inside a script.
inline constexpr std::size_t channel_inline_limit = 8192;

// Where messages too large for a script wait until the page collects them. Safe from any thread.
class ChannelMessageQueue {
public:
    std::uint32_t put(AnswerBody message);
    // Removes and answers the message; nothing for an unknown id.
    std::optional<AnswerBody> take(std::uint32_t message_id);

private:
    std::mutex mutex_;
    std::uint32_t next_id_ = 1;
    std::map<std::uint32_t, AnswerBody> messages_;
};

// The channel id in an argument value "__CHANNEL__:<id>"; nothing for any other value.
std::optional<std::uint32_t> parse_channel_argument(const nlohmann::json& value);

// One channel to a page callback. Messages are numbered from 0 in the order of send(); close() sends the
// end marker. Usable from any thread: the scripts run on the main thread.
class Channel {
public:
    using ScriptRunner = std::function<void(std::string script)>;

    Channel(std::uint32_t callback_id, std::shared_ptr<ChannelMessageQueue> queue, ScriptRunner run_script);

    // A channel bound to the web view that made a call, its scripts run there.
    static std::shared_ptr<Channel> to_webview(std::uint32_t callback_id, const Invocation& invocation);

    void send(nlohmann::json message);
    void send_bytes(std::vector<std::uint8_t> message);
    // Sends the end marker; later sends are dropped.
    void close();

    std::uint32_t id() const { return callback_id_; }

private:
    void deliver(AnswerBody message, bool travels_inline);

    const std::uint32_t callback_id_;
    std::shared_ptr<ChannelMessageQueue> queue_;
    ScriptRunner run_script_;
    std::mutex mutex_;
    std::uint32_t next_index_ = 0;
    bool closed_ = false;
};

}  // namespace paldrix
