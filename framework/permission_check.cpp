/*
 * Decides whether a page may run a command and whether a URL falls inside a granted scope. decide
 * consults the denied table before the allowed one, keeps only the entries that fit the caller,
 * and gathers their scope ids in the Decision. Such ids are the input of check_url_scope, which
 * tests a URL against the JSON values of each scope by way of url_matches and glob_matches. No
 * state is kept between calls, and a missing row, an unknown scope id or an unparsable value
 * grants nothing.
 */
#include "framework/permission_check.hpp"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace paldrix::permissions {
namespace {

constexpr std::string_view plugin_prefix = "plugin:";

const AllowedCommand* find_command(std::span<const AllowedCommand> table, std::string_view key) {
    // The binary search relies on the table being sorted by key in byte order. A row out of place
    // could be missed, and in the denied table that would let a denial go unseen.
    const auto found = std::lower_bound(table.begin(), table.end(), key,
                                        [](const AllowedCommand& row, std::string_view wanted) { return row.key < wanted; });
    return found != table.end() && found->key == key ? &*found : nullptr;
}

bool any_pattern_matches(std::span<const std::string_view> patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(), [label](std::string_view pattern) { return glob_matches(pattern, label); });
}

// An entry counts when the caller's origin matches its context and, failing a web-view pattern, a window pattern.
bool entry_counts(const GrantEntry& entry, const Caller& caller) {
    if (entry.context != caller.origin) return false;
    return any_pattern_matches(entry.webview_patterns, caller.webview_label) ||
           any_pattern_matches(entry.window_patterns, caller.window_label);
}

// The pointers lead into the permission data itself, so they last as long as that data does. A
// null row, for a command that is not in the table, gives an empty list.
std::vector<const GrantEntry*> counting_entries(const AllowedCommand* row, const Caller& caller) {
    std::vector<const GrantEntry*> counting;
    if (row == nullptr) return counting;
    for (const auto& entry : row->entries) {
        if (entry_counts(entry, caller)) counting.push_back(&entry);
    }
    return counting;
}

Decision refuse(std::string error) {
    return Decision{Verdict::refused, std::nullopt, {}, std::move(error)};
}

struct UrlParts {
    std::string_view scheme;
    std::string_view host;
    std::optional<std::string_view> port;
};

std::optional<std::string_view> default_port(std::string_view scheme) {
    if (scheme == "http") return "80";
    if (scheme == "https") return "443";
    return std::nullopt;
}

// Splits "scheme://[user@]host[:port][/path...]"; a port equal to the scheme's default counts as absent.
std::optional<UrlParts> split_url(std::string_view url) {
    const auto separator = url.find("://");
    if (separator == std::string_view::npos || separator == 0) return std::nullopt;
    UrlParts parts{url.substr(0, separator), {}, std::nullopt};
    auto authority = url.substr(separator + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    // A bracketed IPv6 host has colons of its own, so the port's colon is sought from the closing
    // bracket on: "[::1]:8080" gives the host "[::1]" and the port "8080".
    const auto host_end = authority.starts_with('[') ? authority.find(']') : std::string_view::npos;
    const auto colon = authority.find(':', host_end == std::string_view::npos ? 0 : host_end);
    parts.host = authority.substr(0, colon);
    if (colon != std::string_view::npos) parts.port = authority.substr(colon + 1);
    if (parts.port && parts.port == default_port(parts.scheme)) parts.port.reset();
    if (parts.host.empty()) return std::nullopt;
    return parts;
}

bool equal_ignoring_case(std::string_view left, std::string_view right) {
    // std::tolower is undefined for negative values, hence the casts. Passing both end iterators
    // makes texts of different length unequal.
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

// A URL pattern "scheme://host[:port]" with globs in host and port; its path part, if any, is not looked at.
bool url_matches(std::string_view pattern, std::string_view url) {
    const auto wanted = split_url(pattern);
    const auto actual = split_url(url);
    if (!wanted || !actual) return false;
    if (!equal_ignoring_case(wanted->scheme, actual->scheme) || !glob_matches(wanted->host, actual->host)) return false;
    if (!wanted->port) return !actual->port;
    return glob_matches(*wanted->port, actual->port.value_or(default_port(actual->scheme).value_or("")));
}

bool any_url_value_matches(std::span<const std::string_view> values, std::string_view url) {
    return std::any_of(values.begin(), values.end(), [url](std::string_view value) {
        // With exceptions switched off, malformed JSON yields a discarded value, which is not an
        // object, so such an entry matches nothing.
        const auto parsed = nlohmann::json::parse(value, nullptr, false);
        if (!parsed.is_object() || !parsed.contains("url") || !parsed["url"].is_string()) return false;
        return url_matches(parsed["url"].get<std::string>(), url);
    });
}

const CommandScope* find_scope(const ResolvedPermissionSet& permissions, std::uint64_t id) {
    const auto scopes = permissions.command_scopes;
    const auto found = std::find_if(scopes.begin(), scopes.end(), [id](const CommandScope& scope) { return scope.id == id; });
    return found == scopes.end() ? nullptr : &*found;
}

}  // namespace

std::optional<PluginCommand> parse_plugin_command(std::string_view command) {
    if (!command.starts_with(plugin_prefix)) return std::nullopt;
    const auto rest = command.substr(plugin_prefix.size());
    const auto bar = rest.find('|');
    // Both halves must be non-empty: "plugin:fs|read" gives "fs" and "read", while "plugin:|read"
    // and "plugin:fs|" give nothing. Only the first bar splits; later ones stay in the command.
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) return std::nullopt;
    return PluginCommand{rest.substr(0, bar), rest.substr(bar + 1)};
}

Decision decide(const ResolvedPermissionSet& permissions,
                std::string_view command,
                const Caller& caller,
                const std::function<bool(std::string_view plugin)>& is_registered) {
    if (command == channel_fetch_command) return Decision{Verdict::run_plugin, parse_plugin_command(command), {}, {}};
    if (!command.starts_with(plugin_prefix) && !permissions.application_permissions) {
        return Decision{Verdict::run_application, std::nullopt, {}, {}};
    }
    // A denial that fits this caller wins over any grant, while one written for another origin or
    // window has no effect here.
    if (!counting_entries(find_command(permissions.denied_commands, command), caller).empty()) {
        return refuse(not_allowed_error(command));
    }
    const auto allowed = counting_entries(find_command(permissions.allowed_commands, command), caller);
    const auto target = parse_plugin_command(command);
    if (allowed.empty() || !target) return refuse(not_allowed_error(command));
    // Registration is asked about only after the grant, so a caller without permission gets the
    // same "not allowed" text whether or not the plug-in exists.
    if (!is_registered(target->plugin)) return refuse(plugin_not_found_error(target->plugin));

    Decision decision{Verdict::run_plugin, target, {}, {}};
    for (const auto* entry : allowed) {
        if (entry->scope_id) decision.scope_ids.push_back(*entry->scope_id);
    }
    return decision;
}

std::optional<std::string> check_url_scope(const ResolvedPermissionSet& permissions,
                                           std::span<const std::uint64_t> scope_ids,
                                           std::string_view url) {
    bool allowed = false;
    for (const auto id : scope_ids) {
        const auto* scope = find_scope(permissions, id);
        if (scope == nullptr) continue;
        // A denied match in one scope outweighs an allowed match in another. That is why the loop
        // ends at once on a denial but must go on after an allowed match.
        if (any_url_value_matches(scope->denied_values, url)) return "url not allowed on the configured scope: " + std::string(url);
        allowed = allowed || any_url_value_matches(scope->allowed_values, url);
    }
    if (allowed) return std::nullopt;
    return "url not allowed on the configured scope: " + std::string(url);
}

bool glob_matches(std::string_view pattern, std::string_view text) {
    // Iterative matching with one backtrack point: linear in practice, no recursion on hostile input.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        // A star is a wildcard even where the text holds a star too.
        if (p < pattern.size() && pattern[p] == '*') {
            // The star first stands for an empty run; its place and the text position are kept so
            // that the run can grow later.
            star = p++;
            resume = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // On a mismatch the latest star takes one more character and matching restarts behind
            // it. For "a*bc" on "abbc", "c" fails against the second "b", so the star takes the
            // first "b" and "bc" then fits.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::string not_allowed_error(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

std::string plugin_not_found_error(std::string_view plugin) {
    return "plugin " + std::string(plugin) + " not found";
}

std::string command_not_found_error(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}

}  // namespace paldrix::permissions
