#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "framework/permission_check.hpp"
#include "manifest/permissions/program_permissions.h"

namespace {

using namespace paldrix::permissions;

// The key-storage namespace is this program's own addition to the framework's namespaces.
constexpr std::string_view key_storage = "key-storage";

std::vector<std::string> texts(std::span<const std::string_view> values) {
    return {values.begin(), values.end()};
}

const PermissionManifest& manifest(std::string_view key) {
    const auto manifests = program_manifests();
    const auto found = std::find_if(manifests.begin(), manifests.end(), [key](const auto& entry) { return entry.key == key; });
    if (found == manifests.end()) throw std::runtime_error("no manifest " + std::string(key));
    return *found;
}

const Permission& permission(std::string_view manifest_key, std::string_view identifier) {
    const auto permissions = manifest(manifest_key).permissions;
    const auto found = std::find_if(permissions.begin(), permissions.end(), [identifier](const auto& entry) { return entry.identifier == identifier; });
    if (found == permissions.end()) throw std::runtime_error("no permission " + std::string(identifier));
    return *found;
}

TEST(PermissionManifests, AreKeyedInOrderWithTheirPermissionCounts) {
    const std::vector<std::pair<std::string, std::size_t>> expected = {
        {"core", 0}, {"core:app", 22}, {"core:event", 8}, {"core:image", 10}, {"core:menu", 44}, {"core:path", 16},
        {"core:resources", 2}, {"core:tray", 22}, {"core:webview", 36}, {"core:window", 148}, {"decoration", 2},
        {"dialog", 10}, {"fs", 136}, {"global-shortcut", 10}, {"http", 8}, {"key-storage", 6}, {"process", 4},
        {"shell", 10}, {"updater", 8},
    };
    std::vector<std::pair<std::string, std::size_t>> actual;
    for (const auto& entry : program_manifests()) actual.emplace_back(std::string(entry.key), entry.permissions.size());
    EXPECT_EQ(actual, expected);

    std::size_t permissions = 0;
    std::size_t sets = 0;
    std::size_t namespaces = 0;
    for (const auto& entry : program_manifests()) {
        if (entry.key == key_storage) continue;
        ++namespaces;
        permissions += entry.permissions.size();
        sets += entry.sets.size();
        EXPECT_TRUE(std::is_sorted(entry.permissions.begin(), entry.permissions.end(),
                                   [](const auto& left, const auto& right) { return left.identifier < right.identifier; }))
            << entry.key;
    }
    EXPECT_EQ(namespaces, 18u);
    EXPECT_EQ(permissions, 496u);
    EXPECT_EQ(sets, 151u);
    EXPECT_EQ(manifest("fs").sets.size(), 151u);
}

TEST(PermissionManifests, CarryTheirDefaultSets) {
    EXPECT_EQ(manifest("decoration").default_set, nullptr);
    ASSERT_NE(manifest("global-shortcut").default_set, nullptr);
    EXPECT_TRUE(manifest("global-shortcut").default_set->members.empty());
    EXPECT_EQ(texts(manifest("core").default_set->members),
              (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                        "core:webview:default", "core:app:default", "core:image:default",
                                        "core:resources:default", "core:menu:default", "core:tray:default"}));
    EXPECT_EQ(texts(manifest("core:app").default_set->members),
              (std::vector<std::string>{"allow-version", "allow-name", "allow-framework-version", "allow-identifier"}));
    EXPECT_EQ(texts(manifest("updater").default_set->members),
              (std::vector<std::string>{"allow-check", "allow-download", "allow-download-and-install", "allow-install"}));
    EXPECT_EQ(texts(manifest("key-storage").default_set->members),
              (std::vector<std::string>{"allow-delete", "allow-read", "allow-store"}));
    EXPECT_EQ(texts(manifest("fs").default_set->members),
              (std::vector<std::string>{"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"}));
}

TEST(PermissionManifests, HoldTheFileSystemRules) {
    EXPECT_EQ(texts(permission("fs", "allow-write-file").allowed_commands), (std::vector<std::string>{"write_file", "open", "write"}));
    EXPECT_EQ(texts(permission("fs", "deny-write-file").denied_commands), (std::vector<std::string>{"write_file"}));
    EXPECT_EQ(texts(permission("fs", "create-app-specific-dirs").allowed_commands),
              (std::vector<std::string>{"mkdir", "scope-app-index"}));

    const auto& home = permission("fs", "scope-home-recursive");
    EXPECT_TRUE(home.allowed_commands.empty());
    EXPECT_FALSE(home.denied_scope_values.has_value());
    ASSERT_TRUE(home.allowed_scope_values.has_value());
    EXPECT_EQ(texts(*home.allowed_scope_values), (std::vector<std::string>{R"({"path":"$HOME"})", R"({"path":"$HOME/**"})"}));
    EXPECT_EQ(permission("fs", "scope-app").allowed_scope_values->size(), 10u);
    EXPECT_EQ(texts(*permission("fs", "scope-app-index").allowed_scope_values),
              (std::vector<std::string>{R"({"path":"$APPCONFIG"})", R"({"path":"$APPDATA"})", R"({"path":"$APPLOCALDATA"})",
                                        R"({"path":"$APPCACHE"})", R"({"path":"$APPLOG"})"}));
    EXPECT_FALSE(permission("dialog", "allow-save").allowed_scope_values.has_value());

    const auto sets = manifest("fs").sets;
    const auto appdata_read = std::find_if(sets.begin(), sets.end(), [](const auto& set) { return set.identifier == "allow-appdata-read"; });
    ASSERT_NE(appdata_read, sets.end());
    EXPECT_EQ(texts(appdata_read->members), (std::vector<std::string>{"read-all", "scope-appdata"}));
}

// The grant, as the page's plug-ins name their commands.
const std::map<std::string, std::vector<std::string>> granted_commands = {
    {"app", {"framework_version", "identifier", "name", "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
              "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
              "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu", "set_show_menu_on_left_click",
              "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window", {"available_monitors", "center", "close", "current_monitor", "cursor_position", "get_all_windows", "hide",
                "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
                "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
                "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point", "outer_position", "outer_size",
                "primary_monitor", "scale_factor", "set_focus", "set_size", "show", "start_dragging", "theme", "title",
                "toggle_maximize", "unminimize"}},
    {"decoration", {"show_snap_overlay"}},
    {"dialog", {"ask", "confirm", "message", "open", "save"}},
    {"fs", {"write_text_file"}},
    {"global-shortcut", {"is_registered", "register", "unregister", "unregister_all"}},
    {"http", {"fetch", "fetch_cancel", "fetch_read_body", "fetch_send"}},
    {"key-storage", {"delete", "read", "store"}},
    {"process", {"exit", "restart"}},
    {"shell", {"open"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
};

TEST(ResolvedPermissionSet, AllowsExactlyTheGrantedCommands) {
    std::vector<std::string> expected;
    for (const auto& [plugin, commands] : granted_commands) {
        for (const auto& command : commands) expected.push_back("plugin:" + plugin + "|" + command);
    }
    std::sort(expected.begin(), expected.end());

    const auto& resolved = program_permissions();
    std::vector<std::string> actual;
    for (const auto& row : resolved.allowed_commands) actual.emplace_back(row.key);
    EXPECT_EQ(actual, expected);  // also proves the table is ordered by key, which the lookup relies on
    EXPECT_EQ(actual.size(), 121u);
    EXPECT_EQ(std::count_if(actual.begin(), actual.end(), [](const auto& key) { return !key.starts_with("plugin:key-storage|"); }), 118);
    EXPECT_FALSE(resolved.application_permissions);
    EXPECT_TRUE(resolved.denied_commands.empty());
}

TEST(ResolvedPermissionSet, BindsEveryEntryToTheMainWindowAndLocalPages) {
    const std::map<std::string, std::vector<std::uint64_t>> http_scopes = {
        {"plugin:http|fetch", {1, 5}}, {"plugin:http|fetch_cancel", {2, 6}},
        {"plugin:http|fetch_read_body", {3, 7}}, {"plugin:http|fetch_send", {4, 8}},
    };
    for (const auto& row : program_permissions().allowed_commands) {
        std::vector<std::uint64_t> scope_ids;
        ASSERT_FALSE(row.entries.empty()) << row.key;
        for (const auto& entry : row.entries) {
            EXPECT_EQ(entry.context, ExecutionContext::local) << row.key;
            EXPECT_EQ(texts(entry.window_patterns), std::vector<std::string>{"main"}) << row.key;
            EXPECT_TRUE(entry.webview_patterns.empty()) << row.key;
            if (entry.scope_id) scope_ids.push_back(*entry.scope_id);
        }
        const auto scopes = http_scopes.find(std::string(row.key));
        EXPECT_EQ(scope_ids, scopes == http_scopes.end() ? std::vector<std::uint64_t>{} : scopes->second) << row.key;
    }
}

TEST(ResolvedPermissionSet, HasTheEightHttpScopes) {
    const auto scopes = program_permissions().command_scopes;
    ASSERT_EQ(scopes.size(), 8u);
    for (std::uint64_t id = 1; id <= 8; ++id) {
        const auto& scope = scopes[id - 1];
        EXPECT_EQ(scope.id, id);
        EXPECT_TRUE(scope.denied_values.empty());
        const std::vector<std::string> expected = id <= 4
            ? std::vector<std::string>{R"({"url":"https://*"})", R"({"url":"http://*"})"}
            : std::vector<std::string>{R"({"url":"https://*:*"})", R"({"url":"http://*:*"})"};
        EXPECT_EQ(texts(scope.allowed_values), expected) << id;
    }
}

struct CommandCase {
    const char* name;
    const char* command;
    const char* window_label;
    ExecutionContext origin;
    Verdict verdict;
    const char* error;
};

void PrintTo(const CommandCase& example, std::ostream* out) {
    *out << example.name;
}

class CommandDecision : public testing::TestWithParam<CommandCase> {};

// The framework's eight core groups, the channel plug-in and the shell's plug-ins; "tray" is not among them.
bool is_registered(std::string_view plugin) {
    static const std::set<std::string_view> registered = {
        "process", "updater", "http", "shell", "decoration", "global-shortcut", "dialog", "fs", "navigation-handler", "key-storage",
        "path", "event", "window", "webview", "app", "resources", "image", "menu", "__CHANNEL__"};
    return registered.contains(plugin);
}

TEST_P(CommandDecision, FollowsTheGrant) {
    const auto& example = GetParam();
    const Caller caller{example.window_label, example.window_label, example.origin};
    const auto decision = decide(program_permissions(), example.command, caller, is_registered);
    EXPECT_EQ(decision.verdict, example.verdict);
    EXPECT_EQ(decision.error, example.error);
}

constexpr auto local = ExecutionContext::local;
constexpr auto remote = ExecutionContext::remote;

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandDecision,
    testing::Values(
        CommandCase{"granted", "plugin:window|hide", "main", local, Verdict::run_plugin, ""},
        CommandCase{"granted_key_storage", "plugin:key-storage|read", "main", local, Verdict::run_plugin, ""},
        CommandCase{"other_window", "plugin:window|hide", "settings", local, Verdict::refused, "Command plugin:window|hide not allowed by ACL"},
        CommandCase{"label_prefix", "plugin:window|hide", "main2", local, Verdict::refused, "Command plugin:window|hide not allowed by ACL"},
        CommandCase{"remote_origin", "plugin:window|hide", "main", remote, Verdict::refused, "Command plugin:window|hide not allowed by ACL"},
        CommandCase{"ungranted_set_title", "plugin:window|set_title", "main", local, Verdict::refused, "Command plugin:window|set_title not allowed by ACL"},
        CommandCase{"ungranted_register_all", "plugin:global-shortcut|register_all", "main", local, Verdict::refused, "Command plugin:global-shortcut|register_all not allowed by ACL"},
        CommandCase{"ungranted_execute", "plugin:shell|execute", "main", local, Verdict::refused, "Command plugin:shell|execute not allowed by ACL"},
        CommandCase{"ungranted_read", "plugin:fs|read_text_file", "main", local, Verdict::refused, "Command plugin:fs|read_text_file not allowed by ACL"},
        CommandCase{"scope_name_as_command", "plugin:fs|scope-app-index", "main", local, Verdict::refused, "Command plugin:fs|scope-app-index not allowed by ACL"},
        CommandCase{"unknown_plugin", "plugin:navigation-handler|go", "main", local, Verdict::refused, "Command plugin:navigation-handler|go not allowed by ACL"},
        CommandCase{"granted_unregistered", "plugin:tray|new", "main", local, Verdict::refused, "plugin tray not found"},
        CommandCase{"malformed", "plugin:window", "main", local, Verdict::refused, "Command plugin:window not allowed by ACL"},
        CommandCase{"case_differs", "plugin:Window|hide", "main", local, Verdict::refused, "Command plugin:Window|hide not allowed by ACL"},
        CommandCase{"channel_fetch", "plugin:__CHANNEL__|fetch", "other", remote, Verdict::run_plugin, ""},
        CommandCase{"application_command", "greet", "other", remote, Verdict::run_application, ""}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

TEST(CommandDecision, PassesTheHttpScopesAndNamesThePlugin) {
    const auto decision = decide(program_permissions(), "plugin:http|fetch_send", {"main", "main", local}, is_registered);
    ASSERT_EQ(decision.verdict, Verdict::run_plugin);
    EXPECT_EQ(decision.target->plugin, "http");
    EXPECT_EQ(decision.target->command, "fetch_send");
    EXPECT_EQ(decision.scope_ids, (std::vector<std::uint64_t>{4, 8}));
}

TEST(UrlScope, AllowsAnyHttpOrHttpsUrlOnAnyPort) {
    const auto decision = decide(program_permissions(), "plugin:http|fetch", {"main", "main", local}, is_registered);
    for (const char* url : {"https://api.example.com/v1/chat?x=1", "http://127.0.0.1:11434/api/chat", "https://example.com:8443/",
                            "http://user:secret@example.com/", "https://[::1]:8080/", "HTTP://example.com/"}) {
        EXPECT_FALSE(check_url_scope(program_permissions(), decision.scope_ids, url).has_value()) << url;
    }
    for (const char* url : {"ftp://example.com/file", "file:///etc/passwd", "not a url", "https://"}) {
        EXPECT_EQ(check_url_scope(program_permissions(), decision.scope_ids, url),
                  "url not allowed on the configured scope: " + std::string(url));
    }
    // Without the any-port scopes only default ports pass.
    const std::vector<std::uint64_t> default_ports_only = {1};
    EXPECT_FALSE(check_url_scope(program_permissions(), default_ports_only, "https://example.com:443/a").has_value());
    EXPECT_TRUE(check_url_scope(program_permissions(), default_ports_only, "https://example.com:8443/a").has_value());
}

TEST(Glob, MatchesWholeTexts) {
    EXPECT_TRUE(glob_matches("main", "main"));
    EXPECT_FALSE(glob_matches("main", "main-2"));
    EXPECT_FALSE(glob_matches("main", ""));
    EXPECT_TRUE(glob_matches("*", ""));
    EXPECT_TRUE(glob_matches("*", "*b"));
    EXPECT_TRUE(glob_matches("https://*", "https://*.example"));
    EXPECT_TRUE(glob_matches("win-*", "win-7"));
    EXPECT_TRUE(glob_matches("a*b*c", "aXXbYYbc"));
    EXPECT_FALSE(glob_matches("a*b*c", "aXXbYY"));
    EXPECT_TRUE(glob_matches("m?in", "main"));
}

TEST(ErrorTexts, AreTheBridgeRefusals) {
    EXPECT_EQ(command_not_found_error("greet2"), "Command greet2 not found");
    EXPECT_EQ(parse_plugin_command("plugin:updater|check")->plugin, "updater");
    EXPECT_FALSE(parse_plugin_command("plugin:|check").has_value());
    EXPECT_FALSE(parse_plugin_command("greet").has_value());
}

}  // namespace
