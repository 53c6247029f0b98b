// Build step: turns the front-end build in dist/ into the program's asset table. Each file is
// compressed into one brotli stream and embedded as read-only data; the script chunks' SHA-256
// hashes and the pages' inline-script hashes are written beside the table.
//
// Usage: asset_generator <dist folder> <output folder>

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Thrown by the helpers below and caught in main, which prints the message and exits with 1. It
// does not derive from std::exception, so it needs its own catch clause.
struct Failure {
    std::string message;
};

std::string read_file(const fs::path& path) {
    std::ifstream input(path, std::ios::binary);
    if (!input) throw Failure{"cannot read " + path.string()};
    std::ostringstream content;
    content << input.rdbuf();
    return content.str();
}

void write_file(const fs::path& path, const std::string& content) {
    std::ofstream output(path, std::ios::binary | std::ios::trunc);
    if (!output || !output.write(content.data(), static_cast<std::streamsize>(content.size()))) {
        throw Failure{"cannot write " + path.string()};
    }
}

std::string brotli_compress(const std::string& data) {
    // The buffer starts at the library's upper bound for this input. The variable size goes in as
    // the capacity and comes back as the real length, to which the string is then cut.
    std::string compressed(BrotliEncoderMaxCompressedSize(data.size()), '\0');
    std::size_t size = compressed.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                               reinterpret_cast<std::uint8_t*>(compressed.data()))) {
        throw Failure{"brotli compression failed"};
    }
    compressed.resize(size);
    return compressed;
}

// The form in which a content security policy lists an allowed script.
std::string script_hash(const std::string& data) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // The length macro counts the terminating zero: 32 digest bytes give 44 characters and need 45
    // bytes. The policy syntax expects this padded standard alphabet, and the single quotes added
    // below belong to the source expression.
    char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(base64) + "'";
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char character : text) {
        // Quotes and backslashes get a backslash so that the text can stand in a generated C++
        // literal: a"b is written as "a\"b".
        if (character == '"' || character == '\\') out += '\\';
        out += character;
    }
    return out + "\"";
}

struct Asset {
    std::string key;
    fs::path source;
};

std::vector<Asset> list_assets(const fs::path& dist) {
    std::vector<Asset> assets;
    for (const auto& item : fs::recursive_directory_iterator(dist)) {
        if (!item.is_regular_file()) continue;
        // A key is the path below dist with forward slashes and a leading one, so
        // dist/assets/app.js becomes /assets/app.js.
        assets.push_back({"/" + fs::relative(item.path(), dist).generic_string(), item.path()});
    }
    // Directory iteration has no specified order. Sorting gives the same front end the same blob
    // numbers and table order on each run.
    std::sort(assets.begin(), assets.end(), [](const Asset& a, const Asset& b) { return a.key < b.key; });
    return assets;
}

// The main chunk is the module script that the entry page loads; it comes first, then the others.
std::vector<std::string> script_keys_in_order(const std::vector<Asset>& assets, const std::string& entry_page) {
    std::smatch match;
    // Finds the first script tag whose double-quoted src ends in .js. The captured text must match
    // an asset key exactly, including the leading slash, or the check further down fails.
    static const std::regex module_script(R"re(<script[^>]*\bsrc="([^"]+\.js)")re");
    if (!std::regex_search(entry_page, match, module_script)) throw Failure{"index.html loads no script chunk"};
    const std::string main_chunk = match[1].str();

    std::vector<std::string> keys{main_chunk};
    for (const Asset& asset : assets) {
        if (asset.key.ends_with(".js") && asset.key != main_chunk) keys.push_back(asset.key);
    }
    // The main chunk was put in the list unchecked. Without this test, generate would look up an
    // absent key in its map, create an empty entry and write the hash of empty text.
    if (std::none_of(assets.begin(), assets.end(), [&](const Asset& asset) { return asset.key == main_chunk; })) {
        throw Failure{"index.html names " + main_chunk + ", which dist/ does not hold"};
    }
    return keys;
}

std::vector<std::string> inline_scripts_of(const std::string& page) {
    // The lookahead skips tags that have a src. The body is matched with [\s\S] because a dot
    // stops at line breaks, and lazily so that it ends at the first closing tag. Spaces and line
    // breaks stay in the capture, since a browser hashes the exact text between the tags.
    static const std::regex inline_script(R"re(<script(?![^>]*\bsrc=)[^>]*>([\s\S]*?)</script>)re");
    std::vector<std::string> hashes;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), inline_script); it != std::sregex_iterator(); ++it) {
        hashes.push_back(script_hash((*it)[1].str()));
    }
    return hashes;
}

std::string generate(const fs::path& dist, const fs::path& output) {
    if (!fs::is_regular_file(dist / "index.html")) {
        throw Failure{dist.string() + "/index.html is missing: build the front end first (npm run build)"};
    }
    const std::vector<Asset> assets = list_assets(dist);
    // This also creates the output folder itself, which main needs when it writes the generated
    // source there.
    fs::create_directories(output / "blobs");

    std::ostringstream source;
    source << "// Written by the asset generator from dist/; not to be edited or committed.\n"
              "#include \"manifest/embedded_assets.hpp\"\n\n";

    // Holds the uncompressed bytes by key, because the hashes further down must cover what the
    // browser runs and not the brotli stream.
    std::map<std::string, std::string> contents;
    for (std::size_t index = 0; index < assets.size(); ++index) {
        const Asset& asset = assets[index];
        contents[asset.key] = read_file(asset.source);
        // The path is absolute because it is written into the .incbin directive, which the
        // assembler would otherwise resolve from wherever the compiler is started.
        const fs::path blob = fs::absolute(output / "blobs" / (std::to_string(index) + ".br"));
        write_file(blob, brotli_compress(contents[asset.key]));
        const std::string symbol = "paldrix_asset_" + std::to_string(index);
        // Each blob sits between a _begin and an _end label, so its size is the distance between
        // them. The doubled backslashes leave \n escapes in the generated asm string, and
        // .popsection returns to the section the compiler was using.
        source << "asm(\".pushsection .rodata\\n.balign 16\\n.global " << symbol << "_begin\\n.hidden " << symbol
               << "_begin\\n" << symbol << "_begin:\\n.incbin \\\"" << blob.string() << "\\\"\\n.global " << symbol
               << "_end\\n.hidden " << symbol << "_end\\n" << symbol << "_end:\\n.popsection\");\n";
        source << "extern \"C\" const unsigned char " << symbol << "_begin[];\n";
        source << "extern \"C\" const unsigned char " << symbol << "_end[];\n";
    }

    source << "\nnamespace paldrix::embedded_assets {\nnamespace {\n\nconst AssetEntry table[] = {\n";
    // Symbols are rebuilt from the index alone, so assets must keep the order it had in the loop
    // above, or keys would point at other files' data.
    for (std::size_t index = 0; index < assets.size(); ++index) {
        const std::string symbol = "paldrix_asset_" + std::to_string(index);
        source << "    {" << quoted(assets[index].key) << ", {" << symbol << "_begin, " << symbol << "_end}},\n";
    }
    source << "};\n\n}  // namespace\n\nstd::span<const AssetEntry> entries() { return table; }\n\n";

    source << "std::vector<std::string> script_hashes() {\n    return {\n";
    for (const std::string& key : script_keys_in_order(assets, contents["/index.html"])) {
        source << "        " << quoted(script_hash(contents[key])) << ",\n";
    }
    source << "    };\n}\n\n";

    source << "std::map<std::string, std::vector<std::string>> inline_script_hashes() {\n    return {\n";
    for (const Asset& asset : assets) {
        if (!asset.key.ends_with(".html")) continue;
        std::vector<std::string> hashes = inline_scripts_of(contents[asset.key]);
        // A page without inline scripts gets no entry in the map at all, rather than an empty
        // list.
        if (hashes.empty()) continue;
        source << "        {" << quoted(asset.key) << ", {";
        for (const std::string& hash : hashes) source << quoted(hash) << ", ";
        source << "}},\n";
    }
    source << "    };\n}\n\n}  // namespace paldrix::embedded_assets\n";
    return source.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: asset_generator <dist folder> <output folder>\n";
        return 2;
    }
    // Must come before any hashing. A negative result means failure, while 1 only says that the
    // library was already initialised.
    if (sodium_init() < 0) {
        std::cerr << "asset_generator: libsodium could not be initialised\n";
        return 1;
    }
    try {
        const fs::path output(argv[2]);
        const std::string source = generate(argv[1], output);
        // The source is written only after generate has succeeded, so a failure there leaves an
        // earlier embedded_assets.cpp as it was, though blobs may already have been replaced.
        write_file(output / "embedded_assets.cpp", source);
    } catch (const Failure& failure) {
        std::cerr << "asset_generator: " << failure.message << "\n";
        return 1;
    } catch (const fs::filesystem_error& failure) {
        std::cerr << "asset_generator: " << failure.what() << "\n";
        return 1;
    }
    return 0;
}
