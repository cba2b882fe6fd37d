#pragma once
// The web application's files, built into the program Brotli-compressed,
// with the script hashes the content security policy needs.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "qorvel/core/result.h"

namespace qorvel::assets {

struct Entry {
    std::string_view key;  // "/" + path inside the web build output
    const uint8_t* data;   // one Brotli stream
    size_t size;
    size_t original_size;
};

struct PageHashes {
    std::string_view key;
    const std::string_view* hashes;
    size_t count;
};

struct Table {
    const Entry* entries;  // sorted by key
    size_t count;
    const std::string_view* global_hashes;
    size_t global_count;
    const PageHashes* pages;
    size_t page_count;
};

// The table generated from the web build (linked in by the program).
const Table& embedded();

const Entry* find(const Table& t, std::string_view key);

// Request path to entry: "" and "/" give "/index.html"; a miss tries path +
// ".html", path + "/index.html", then "/index.html". Each miss is reported.
const Entry* resolve(const Table& t, std::string_view path,
                     const std::function<void(std::string_view missed)>& on_miss = {});

// Global hashes followed by the page's own.
std::vector<std::string> script_hashes(const Table& t, std::string_view key);

Result<std::string> decompress(const Entry& e);

// Media type from the name, else from the leading bytes.
std::string media_type(std::string_view key, std::string_view bytes);

// "'sha256-<padded base64>'" of the bytes.
std::string hash_source(std::string_view bytes);

// Exact texts between the tags of every inline script (no src attribute).
std::vector<std::string> inline_scripts(std::string_view html);

// Inserts a policy meta element as the first element of <head>.
std::string with_policy_meta(std::string_view html, std::string_view policy);

}  // namespace qorvel::assets
