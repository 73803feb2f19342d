// Files compiled into the program: the built user interface (served from
// tarvik://localhost/) and the application icons. Each is stored
// Brotli-compressed under its path below its folder, with a leading slash.
// The tables are generated at build time by desktop/tools/embed_assets.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tarvik {

struct EmbeddedAsset {
    std::string_view path;  // "/index.html", "/assets/index-1a2b.js"
    std::string_view mime;  // "text/html", "text/javascript", ...
    const unsigned char* data;
    std::size_t size;       // compressed
    std::size_t rawSize;    // decompressed
};

struct AssetTable {
    const EmbeddedAsset* items = nullptr;
    std::size_t count = 0;

    // Exact key match only; nullptr when no file has that key.
    const EmbeddedAsset* find(std::string_view path) const;
};

// The file a request path is answered with: the path unchanged, then with
// ".html" appended, then with "/index.html" appended, and finally
// "/index.html" itself. Only keys of the table are ever returned, so no
// request reaches anything outside it. nullptr only when the table has no
// "/index.html" either.
const EmbeddedAsset* lookup_asset(const AssetTable& table, std::string_view path);

// The decompressed bytes; an error when the stored data is damaged.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

// The generated tables.
AssetTable embedded_ui_assets();
AssetTable embedded_icons();

}  // namespace tarvik
