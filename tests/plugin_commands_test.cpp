// The plug-ins' command layers where they decide on their own, without a window system: which addresses
// the shell opens, the HTTP plug-in's URL scopes, the process plug-in's arguments and the decoration
// plug-in's page-load event. The rest runs end to end against the real program (e2e/native/plugins-*).

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "framework/app_manager.hpp"
#include "framework/webview_handle.hpp"
#include "manifest/permissions/program_permissions.h"
#include "plugins/decoration/decoration_plugin.hpp"
#include "plugins/http/http_plugin.hpp"
#include "plugins/process/process_plugin.hpp"
#include "plugins/shell/shell_plugin.hpp"

namespace paldrix {
namespace {

class RecordingWebview final : public WebviewHandle {
public:
    const std::string& label() const override { return label_; }
    const std::string& window_label() const override { return label_; }
    std::string current_url() const override { return "paldrix://localhost/"; }
    void evaluate_script(const std::string& script) override { scripts.push_back(script); }
    std::vector<std::string> scripts;

private:
    std::string label_ = "main";
};

struct Calls {
    AppHandle application{make_manager(), nullptr};

    static std::shared_ptr<AppManager> make_manager() {
        ApplicationManifest manifest;
        manifest.permissions = &permissions::program_permissions();
        return std::make_shared<AppManager>(std::move(manifest), PluginStore{});
    }

    // Runs one command of the plug-in and answers its response; the handlers here answer at once.
    CommandResponse call(Plugin& plugin, std::string word, nlohmann::json arguments, std::vector<std::uint64_t> scope_ids = {}) {
        std::optional<CommandResponse> answer;
        Responder responder([&answer](CommandResponse response) { answer = std::move(response); },
                            "plugin:" + plugin.name() + "|" + word);
        auto handler = plugin.command_handler(word);
        EXPECT_TRUE(handler.has_value()) << word;
        (*handler)(Invocation{application, "plugin:" + plugin.name() + "|" + word, word, std::move(arguments), {},
                              std::make_shared<RecordingWebview>(), std::move(scope_ids), responder});
        EXPECT_TRUE(answer.has_value()) << word << " was not answered at once";
        return answer.value_or(CommandResponse{false, std::string("no answer")});
    }
};

std::string error_text(const CommandResponse& response) {
    EXPECT_FALSE(response.ok);
    const auto* text = std::get_if<std::string>(&response.body);
    return text ? *text : "";
}

TEST(ShellPlugin, OpensOnlyWebMailAndTelephoneAddressesAndHandsThemOnUnchanged) {
    std::vector<std::string> opened;
    auto shell = shell_plugin([&](const std::string& address) -> std::optional<std::string> {
                     opened.push_back(address);
                     return std::nullopt;
                 }).build().value();
    Calls calls;

    const std::vector<std::string> accepted = {"https://example.test/a?b=c d#e", "HTTP://Example.test", "mailto:ada@example.test",
                                               "tel:+44 20 7946 0000"};
    for (const auto& address : accepted) {
        EXPECT_TRUE(calls.call(*shell, "open", {{"path", address}}).ok) << address;
    }
    EXPECT_EQ(opened, accepted);

    for (const std::string address : {"javascript:alert(1)", "file:///etc/passwd", "data:text/html,hi", "ftp://example.test/",
                                      "https:", "https:///path", "mailto:", "/usr/bin/xterm", "https://example.test/\nx"}) {
        EXPECT_EQ(error_text(calls.call(*shell, "open", {{"path", address}})),
                  "Refused to open `" + address + "`: only http, https, mailto and tel addresses are opened")
            << address;
    }
    EXPECT_EQ(error_text(calls.call(*shell, "open", {{"path", "https://example.test"}, {"with", "firefox"}})),
              "Opening an address with a named program is not supported");
    EXPECT_EQ(opened.size(), accepted.size());
}

TEST(HttpPlugin, RefusesAUrlOutsideTheScopesThatGrantedTheCall) {
    auto http = http_plugin().build().value();
    Calls calls;
    const std::vector<std::uint64_t> fetch_scopes = {1, 5};
    const auto fetch = [&](const std::string& url, std::vector<std::uint64_t> scopes) {
        return calls.call(*http, "fetch", {{"clientConfig", {{"method", "GET"}, {"url", url}}}}, std::move(scopes));
    };

    EXPECT_EQ(error_text(fetch("ftp://127.0.0.1/file", fetch_scopes)), "url not allowed on the configured scope: ftp://127.0.0.1/file");
    EXPECT_EQ(error_text(fetch("https://example.test/", {})), "url not allowed on the configured scope: https://example.test/");
    for (const std::string url : {"https://example.test/v1/models", "http://127.0.0.1:11434/api/chat"}) {
        const CommandResponse registered = fetch(url, fetch_scopes);
        ASSERT_TRUE(registered.ok) << url << ": " << error_text(registered);
        const auto rid = std::get<nlohmann::json>(registered.body);
        EXPECT_TRUE(rid.is_number_unsigned());
        EXPECT_TRUE(calls.call(*http, "fetch_cancel", {{"rid", rid}}).ok);
    }
    EXPECT_EQ(error_text(calls.call(*http, "fetch_send", {{"rid", "one"}})),
              "invalid args `rid` for command `fetch_send`: expected an id (an unsigned 32-bit number)");
}

TEST(ProcessPlugin, RefusesAnExitCodeThatIsNotA32BitNumber) {
    auto process = process_plugin().build().value();
    Calls calls;
    for (const nlohmann::json& code : {nlohmann::json("1"), nlohmann::json(1.5), nlohmann::json(4294967296LL)}) {
        EXPECT_EQ(error_text(calls.call(*process, "exit", {{"code", code}})),
                  "invalid args `code` for command `exit`: expected a 32-bit exit code");
    }
}

TEST(DecorationPlugin, EmitsItsPageLoadEventToTheWindowAndShowsNoSnapOverlay) {
    auto decoration = decoration_plugin().build().value();
    Calls calls;
    auto webview = std::make_shared<RecordingWebview>();
    calls.application.manager().events().listen(std::string(decoration_page_load_event), {EventTarget::Kind::window, "main"}, 9, webview).value();

    decoration->page_loaded(calls.application, *webview);
    ASSERT_EQ(webview->scripts.size(), 1u);
    EXPECT_EQ(webview->scripts[0], R"(window.paldrixBridge.__deliver(9, {"event":"decoration://page-load","id":1,"payload":null}))");

    const CommandResponse overlay = calls.call(*decoration, "show_snap_overlay", nlohmann::json::object());
    EXPECT_TRUE(overlay.ok);
    EXPECT_EQ(std::get<nlohmann::json>(overlay.body), nullptr);
}

}  // namespace
}  // namespace paldrix
