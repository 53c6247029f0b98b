#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace paldrix {

// One file of the front end: its path below the app origin ("/index.html") and its bytes as one
// brotli stream, kept in the program's read-only data.
struct AssetEntry {
    std::string_view key;
    std::span<const std::uint8_t> compressed;
};

// The embedded front end: an exact-match table of entries plus the script hashes that go with it.
class AssetTable {
public:
    AssetTable() = default;
    AssetTable(std::span<const AssetEntry> entries, std::vector<std::string> script_hashes,
               std::map<std::string, std::vector<std::string>> inline_script_hashes);

    const AssetEntry* find(std::string_view key) const;

    // The entry that serves a request path: the path itself, then path + ".html", then
    // path + "/index.html", and at last the entry page, so that every path yields a page.
    const AssetEntry* resolve(std::string_view request_path) const;

    std::span<const AssetEntry> entries() const { return entries_; }
    // "'sha256-<base64>'" of each script chunk, the main chunk first.
    const std::vector<std::string>& script_hashes() const { return script_hashes_; }
    // Hashes of the inline scripts of each page, by page key.
    const std::map<std::string, std::vector<std::string>>& inline_script_hashes() const { return inline_script_hashes_; }

private:
    std::span<const AssetEntry> entries_;
    std::vector<std::string> script_hashes_;
    std::map<std::string, std::vector<std::string>> inline_script_hashes_;
};

inline constexpr std::string_view entry_page_key = "/index.html";

}  // namespace paldrix
