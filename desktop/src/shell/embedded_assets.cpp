/*
 * Finds and unpacks files stored Brotli-compressed in a generated table. find scans the table
 * linearly for an exact path, lookup_asset tries fallback keys through find, and decompress_asset
 * decodes into a buffer of the recorded size.
 */
#include "shell/embedded_assets.h"

#include <brotli/decode.h>

namespace tarvik {

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
    for (std::size_t i = 0; i < count; ++i) {
        if (items[i].path == path) return &items[i];
    }
    return nullptr;
}

const EmbeddedAsset* lookup_asset(const AssetTable& table, std::string_view path) {
    if (const auto* a = table.find(path)) return a;
    std::string p(path);
    if (const auto* a = table.find(p + ".html")) return a;
    if (const auto* a = table.find(p + "/index.html")) return a;
    return table.find("/index.html");
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
    std::string out(asset.rawSize, '\0');
    std::size_t outSize = out.size();
    auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
    // The result counts only if decoding succeeds and fills exactly rawSize bytes, so a shorter
    // output is reported as damage too.
    if (BrotliDecoderDecompress(asset.size, asset.data, &outSize, dst) != BROTLI_DECODER_RESULT_SUCCESS ||
        outSize != asset.rawSize) {
        return err("Embedded file " + std::string(asset.path) + " is damaged");
    }
    return out;
}

}  // namespace tarvik
