/*
 * Carries numbered messages from native code to a page callback by running scripts. Small JSON
 * messages travel inside the script; larger ones and raw bytes are parked in a queue, and the
 * script carries only the id under which to collect them. Each channel numbers its messages under
 * its own lock, while the queue has a separate one.
 */
#include "framework/channel.hpp"

#include <charconv>

#include "framework/app_manager.hpp"
#include "framework/main_thread.hpp"
#include "framework/webview_handle.hpp"

namespace paldrix {

std::uint32_t ChannelMessageQueue::put(AnswerBody message) {
    std::lock_guard lock(mutex_);
    const std::uint32_t id = next_id_++;
    messages_.emplace(id, std::move(message));
    return id;
}

std::optional<AnswerBody> ChannelMessageQueue::take(std::uint32_t message_id) {
    std::lock_guard lock(mutex_);
    auto found = messages_.find(message_id);
    if (found == messages_.end()) return std::nullopt;
    // Moved out before the erase, which destroys the stored element; a second take with the same
    // id finds nothing.
    AnswerBody message = std::move(found->second);
    messages_.erase(found);
    return message;
}

std::optional<std::uint32_t> parse_channel_argument(const nlohmann::json& value) {
    constexpr std::string_view prefix = "__CHANNEL__:";
    if (!value.is_string()) return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    if (!text.starts_with(prefix)) return std::nullopt;
    std::uint32_t id = 0;
    const char* first = text.data() + prefix.size();
    const char* last = text.data() + text.size();
    auto [end, error] = std::from_chars(first, last, id);
    // The number must fill the rest of the text and fit 32 bits: "__CHANNEL__:7" gives 7, while
    // "__CHANNEL__:" and "__CHANNEL__:7x" give nothing.
    if (error != std::errc{} || end != last || first == last) return std::nullopt;
    return id;
}

Channel::Channel(std::uint32_t callback_id, std::shared_ptr<ChannelMessageQueue> queue, ScriptRunner run_script)
    : callback_id_(callback_id), queue_(std::move(queue)), run_script_(std::move(run_script)) {}

std::shared_ptr<Channel> Channel::to_webview(std::uint32_t callback_id, const Invocation& invocation) {
    // A weak reference, so that a channel kept by a long-running task doesn't keep its web view
    // alive.
    std::weak_ptr<WebviewHandle> webview = invocation.webview;
    return std::make_shared<Channel>(callback_id, invocation.application.manager().channel_messages(),
                                     [webview](std::string script) {
                                         run_on_event_loop([webview, script = std::move(script)] {
                                             // Checked when the script is about to run, since the
                                             // web view may have gone while it waited; the script
                                             // is then dropped.
                                             if (auto target = webview.lock()) target->evaluate_script(script);
                                         });
                                     });
}

void Channel::send(nlohmann::json message) {
    // Measured with index 0, because the real index is assigned only under the lock in deliver.
    const bool fits = deliver_script(callback_id_, {{"index", 0}, {"message", message}}).size() <= channel_inline_limit;
    deliver(std::move(message), fits);
}

void Channel::send_bytes(std::vector<std::uint8_t> message) {
    // Bytes always travel as an octet stream, never as a script's array of numbers.
    deliver(std::move(message), false);
}

void Channel::deliver(AnswerBody message, bool travels_inline) {
    std::string script;
    {
        // The closed check, the numbering and the queueing form one step, so no message gets a
        // number after the end marker and no two share one.
        std::lock_guard lock(mutex_);
        if (closed_) return;
        const std::uint32_t index = next_index_++;
        if (travels_inline) {
            // Only send asks for inline travel, and it always passes JSON, so this get finds the
            // right alternative.
            script = deliver_script(callback_id_, {{"index", index}, {"message", std::get<nlohmann::json>(message)}});
        } else {
            const std::uint32_t message_id = queue_->put(std::move(message));
            script = "window.paldrixBridge.__fetchChannelMessage(" + std::to_string(callback_id_) + ", " +
                     std::to_string(index) + ", " + std::to_string(message_id) + ")";
        }
    }
    // Run after unlocking, so a script runner that calls back into this channel doesn't deadlock.
    run_script_(std::move(script));
}

void Channel::close() {
    std::string script;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        // The marker carries the next free index, which equals the number of messages: after
        // indexes 0, 1 and 2 it says 3.
        script = deliver_script(callback_id_, {{"index", next_index_}, {"end", true}});
    }
    run_script_(std::move(script));
}

}  // namespace paldrix
