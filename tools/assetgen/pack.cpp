/*
 * Builds asset tables in memory: read_file returns a file's bytes, compress makes one Brotli
 * stream whose mode follows the key's extension, and MemoryTable sorts its files, compresses each
 * and fills assets::Table with pointers into its own vectors. Those pointers are why copying is
 * deleted and why each vector is complete before any view of it is taken.
 */
#include "qorvel/assetgen/pack.h"

#include <brotli/encode.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qorvel::assetgen {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

namespace {
BrotliEncoderMode mode_for(std::string_view key) {
    for (auto ext : {".js", ".mjs", ".css", ".html", ".json", ".svg"})
        if (key.ends_with(ext)) return BROTLI_MODE_TEXT;
    for (auto ext : {".woff", ".woff2", ".ttf"})
        if (key.ends_with(ext)) return BROTLI_MODE_FONT;
    return BROTLI_MODE_GENERIC;
}
}  // namespace

std::string compress(std::string_view data, std::string_view key) {
    size_t out_size = BrotliEncoderMaxCompressedSize(data.size());
    // A zero bound from the encoder gets a fallback buffer of the input size plus 1024 bytes.
    if (out_size == 0) out_size = data.size() + 1024;
    std::string out(out_size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, mode_for(key), data.size(),
                               reinterpret_cast<const uint8_t*>(data.data()), &out_size,
                               reinterpret_cast<uint8_t*>(out.data())))
        throw std::runtime_error("brotli compression failed");
    // out_size now holds the bytes actually written, so the unused padding is cut off.
    out.resize(out_size);
    return out;
}

MemoryTable::MemoryTable(std::vector<std::pair<std::string, std::string>> files, std::vector<std::string> global_hashes,
                         std::vector<Page> pages)
    : global_texts_(std::move(global_hashes)), page_texts_(std::move(pages)) {
    std::sort(files.begin(), files.end());
    for (auto& [key, body] : files) {
        stored_.push_back(compress(body, key));
        keys.push_back(std::move(key));
        bodies.push_back(std::move(body));
    }
    // This runs as a second pass, after every push_back, so that no vector growth moves strings
    // the entries point into.
    for (size_t i = 0; i < keys.size(); ++i)
        entries.push_back(
            {keys[i], reinterpret_cast<const uint8_t*>(stored_[i].data()), stored_[i].size(), bodies[i].size()});
    global_.assign(global_texts_.begin(), global_texts_.end());
    for (const auto& p : page_texts_) page_views_.emplace_back(p.hashes.begin(), p.hashes.end());
    for (size_t i = 0; i < page_texts_.size(); ++i)
        pages_.push_back({page_texts_[i].key, page_views_[i].data(), page_views_[i].size()});
    // Empty global or page lists give a zero count alongside their data pointer.
    table = assets::Table{entries.data(), entries.size(), global_.data(), global_.size(), pages_.data(), pages_.size()};
}

}  // namespace qorvel::assetgen
