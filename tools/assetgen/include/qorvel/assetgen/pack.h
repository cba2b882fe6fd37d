#pragma once
// What the asset build shares with the tests' own asset tables: reading a
// file, and compressing it the way the program's table stores it.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qorvel/core/assets.h"

namespace qorvel::assetgen {

std::string read_file(const std::filesystem::path& path);

// One Brotli stream (best quality, window 22) in the mode that suits the
// kind of file the key names. Throws when the encoder fails.
std::string compress(std::string_view data, std::string_view key);

// An asset table held in memory, for tests and fixture programs.
class MemoryTable {
public:
    struct Page {
        std::string key;
        std::vector<std::string> hashes;
    };
    // files: (key, body) pairs, in any order.
    explicit MemoryTable(std::vector<std::pair<std::string, std::string>> files,
                         std::vector<std::string> global_hashes = {}, std::vector<Page> pages = {});
    MemoryTable(const MemoryTable&) = delete;
    MemoryTable& operator=(const MemoryTable&) = delete;

    std::vector<std::string> keys, bodies;  // sorted by key
    std::vector<assets::Entry> entries;
    assets::Table table{};

private:
    std::vector<std::string> stored_, global_texts_;
    std::vector<std::string_view> global_;
    std::vector<Page> page_texts_;
    std::vector<std::vector<std::string_view>> page_views_;
    std::vector<assets::PageHashes> pages_;
};

}  // namespace qorvel::assetgen
