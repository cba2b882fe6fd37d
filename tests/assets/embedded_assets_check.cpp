// Every entry decompresses to exactly its file in the web build, and every
// hash matches a digest computed by openssl.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "qorvel/assetgen/pack.h"
#include "qorvel/core/assets.h"

namespace fs = std::filesystem;
using namespace qorvel::assets;

namespace {
std::string openssl_hash_source(const fs::path& file) {
    std::string cmd = "openssl dgst -sha256 -binary '" + file.string() + "' | openssl base64 -A";
    FILE* p = popen(cmd.c_str(), "r");
    EXPECT_NE(p, nullptr);
    std::string out;
    std::array<char, 256> buf{};
    while (fgets(buf.data(), buf.size(), p)) out += buf.data();
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return "'sha256-" + out + "'";
}
}  // namespace

TEST(EmbeddedAssets, EntriesAreExactlyTheWebBuild) {
    const Table& t = embedded();
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(QORVEL_WEB_DIST))
        if (e.is_regular_file()) files.insert("/" + fs::relative(e.path(), QORVEL_WEB_DIST).generic_string());
    std::set<std::string> keys;
    size_t stored = 0, original = 0;
    for (size_t i = 0; i < t.count; ++i) {
        const Entry& e = t.entries[i];
        keys.emplace(e.key);
        auto bytes = decompress(e);
        ASSERT_TRUE(bytes.ok()) << e.key;
        EXPECT_EQ(*bytes, qorvel::assetgen::read_file(fs::path(QORVEL_WEB_DIST) / std::string(e.key).substr(1)))
            << e.key;
        stored += e.size;
        original += e.original_size;
        if (i > 0) {
            EXPECT_LT(t.entries[i - 1].key, e.key) << "table must be sorted";
        }
    }
    EXPECT_EQ(keys, files);
    EXPECT_LT(stored, original);
    RecordProperty("stored_bytes", std::to_string(stored));
    RecordProperty("file_bytes", std::to_string(original));
}

TEST(EmbeddedAssets, HashesMatchOpenssl) {
    const Table& t = embedded();
    std::set<std::string> expected, actual;
    for (size_t i = 0; i < t.count; ++i) {
        std::string key(t.entries[i].key);
        if (key.size() > 3 && key.substr(key.size() - 3) == ".js")
            expected.insert(openssl_hash_source(fs::path(QORVEL_WEB_DIST) / key.substr(1)));
    }
    for (size_t i = 0; i < t.global_count; ++i) actual.emplace(t.global_hashes[i]);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(actual, expected);

    // The page's inline guard script.
    auto page = qorvel::assetgen::read_file(fs::path(QORVEL_WEB_DIST) / "index.html");
    auto scripts = inline_scripts(page);
    ASSERT_FALSE(scripts.empty());
    fs::path tmp = fs::temp_directory_path() / ("qorvel-inline-" + std::to_string(::getpid()));
    std::vector<std::string> want;
    for (const auto& s : scripts) {
        std::ofstream(tmp, std::ios::binary) << s;
        want.push_back(openssl_hash_source(tmp));
    }
    fs::remove(tmp);
    auto hashes = script_hashes(t, "/index.html");
    std::vector<std::string> own(hashes.begin() + static_cast<long>(t.global_count), hashes.end());
    EXPECT_EQ(own, want);
}

// Every embedded font is one the style sheets name, and every font they name
// is embedded: no file is carried that the engine never requests.
TEST(EmbeddedAssets, FontsAreExactlyThoseTheStyleSheetsName) {
    const Table& t = embedded();
    std::set<std::string> fonts, named;
    for (size_t i = 0; i < t.count; ++i) {
        const std::string key(t.entries[i].key);
        for (const char* ext : {".woff2", ".woff", ".ttf", ".otf"})
            if (key.ends_with(ext)) fonts.insert(key);
        if (!key.ends_with(".css")) continue;
        auto css = decompress(t.entries[i]);
        ASSERT_TRUE(css.ok()) << key;
        const std::string& text = *css;
        for (size_t at = text.find("url("); at != std::string::npos; at = text.find("url(", at + 4)) {
            size_t end = text.find(')', at);
            std::string url = text.substr(at + 4, end - at - 4);
            if (url.size() > 1 && (url.front() == '"' || url.front() == '\'')) url = url.substr(1, url.size() - 2);
            if (url.find(".woff") != std::string::npos || url.find(".ttf") != std::string::npos) named.insert(url);
        }
    }
    EXPECT_FALSE(fonts.empty());
    EXPECT_EQ(fonts, named);
    for (const auto& f : fonts) EXPECT_FALSE(f.ends_with(".woff")) << f << ": the engine takes the WOFF2 files";
}
