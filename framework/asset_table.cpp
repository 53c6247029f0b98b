/*
 * Looks up embedded files by exact key, and by a series of fallbacks for request paths. The
 * entries are viewed, not copied, so returned pointers stay valid only as long as the array behind
 * the view.
 */
#include "framework/asset_table.hpp"

#include <algorithm>
#include <string>

namespace paldrix {

AssetTable::AssetTable(std::span<const AssetEntry> entries, std::vector<std::string> script_hashes,
                       std::map<std::string, std::vector<std::string>> inline_script_hashes)
    : entries_(entries),
      script_hashes_(std::move(script_hashes)),
      inline_script_hashes_(std::move(inline_script_hashes)) {}

const AssetEntry* AssetTable::find(std::string_view key) const {
    auto found = std::find_if(entries_.begin(), entries_.end(), [key](const AssetEntry& entry) { return entry.key == key; });
    return found == entries_.end() ? nullptr : &*found;
}

const AssetEntry* AssetTable::resolve(std::string_view request_path) const {
    std::string path(request_path);
    // "/" matches none of these unless the table has such keys, and so reaches the entry page
    // through the final lookup.
    for (const std::string& candidate : {path, path + ".html", path + "/index.html"}) {
        if (const AssetEntry* entry = find(candidate)) return entry;
    }
    return find(entry_page_key);
}

}  // namespace paldrix
