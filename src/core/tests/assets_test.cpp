/*
 * Tests asset lookup against an in-memory table. It covers lookup with its fallbacks and reported
 * misses, decompression, and per-page script hashes. It also covers extraction and hashing of
 * inline scripts, media-type detection from the key or the content, and insertion of the policy
 * meta tag.
 */
#include <gtest/gtest.h>

#include "qorvel/assetgen/pack.h"
#include "qorvel/core/assets.h"

using namespace qorvel::assets;

namespace {
// Four entries in key order, one hash for every page, and an extra hash for "/index.html" only;
// the test that shrinks count depends on the index being last.
struct Fixture : qorvel::assetgen::MemoryTable {
    Fixture()
        : MemoryTable({{"/about.html", "<p>about</p>"},
                       {"/assets/a.js", "console.log(1)"},
                       {"/docs/index.html", "<p>docs</p>"},
                       {"/index.html", "<html><head></head></html>"}},
                      {"'sha256-G='"}, {{"/index.html", {"'sha256-P='"}}}) {}
};
}  // namespace

TEST(Assets, ResolveWithFallbacks) {
    Fixture f;
    struct Case {
        const char* path;
        const char* key;
        std::vector<std::string> misses;
    } cases[] = {
        {"", "/index.html", {}},
        {"/", "/index.html", {}},
        {"/assets/a.js", "/assets/a.js", {}},
        {"/about", "/about.html", {"/about"}},
        {"/docs", "/docs/index.html", {"/docs", "/docs.html"}},
        {"/channels/42", "/index.html", {"/channels/42", "/channels/42.html", "/channels/42/index.html"}},
        {"/ASSETS/a.js", "/index.html", {"/ASSETS/a.js", "/ASSETS/a.js.html", "/ASSETS/a.js/index.html"}},
    };
    // Lookup tries the path, then path + ".html", then path + "/index.html", then "/index.html",
    // reporting each miss. "" and "/" go straight to the index, and "/ASSETS/a.js" misses because
    // keys are case-sensitive.
    for (auto& c : cases) {
        std::vector<std::string> misses;
        const Entry* e = resolve(f.table, c.path, [&](std::string_view m) { misses.emplace_back(m); });
        ASSERT_NE(e, nullptr) << c.path;
        EXPECT_EQ(e->key, c.key) << c.path;
        EXPECT_EQ(misses, c.misses) << c.path;
    }
}

TEST(Assets, NothingFoundWithoutIndex) {
    Fixture f;
    f.table.count = 3;  // drop "/index.html"
    int misses = 0;
    EXPECT_EQ(resolve(f.table, "/nope", [&](std::string_view) { ++misses; }), nullptr);
    // The four misses are "/nope", "/nope.html", "/nope/index.html" and finally "/index.html"
    // itself, which now lies past count.
    EXPECT_EQ(misses, 4);
}

TEST(Assets, DecompressAndHashes) {
    Fixture f;
    // entries and bodies are parallel, so entry i must decompress to body i.
    for (size_t i = 0; i < f.entries.size(); ++i) {
        auto body = decompress(f.entries[i]);
        ASSERT_TRUE(body.ok());
        EXPECT_EQ(*body, f.bodies[i]);
    }
    Entry broken = f.entries[0];
    broken.size = 3;
    // A size that does not match the stored data must make decompress report failure.
    EXPECT_FALSE(decompress(broken).ok());
    // A page's hashes are the table-wide hash followed by its own; a page with none of its own
    // gets only the table-wide one.
    EXPECT_EQ(script_hashes(f.table, "/index.html"), (std::vector<std::string>{"'sha256-G='", "'sha256-P='"}));
    EXPECT_EQ(script_hashes(f.table, "/about.html"), (std::vector<std::string>{"'sha256-G='"}));
}

TEST(Assets, InlineScriptHashCoversExactText) {
    const std::string page =
        "<!doctype html>\n<html>\n  <head>\n    <script>\n      window.__QORVEL_GUARD__ = true;\n    </script>\n"
        "    <script type=\"module\" src=\"/assets/a.js\"></script>\n    <SCRIPT>x()</SCRIPT>\n"
        "    <script data-src=\"y\">y()</script>\n  </head>\n</html>\n";
    auto scripts = inline_scripts(page);
    // Three scripts, not four: the element with src is skipped, the upper-case tag is still found,
    // and data-src does not count as src.
    ASSERT_EQ(scripts.size(), 3u);
    // The body is kept byte for byte, leading newline and indentation included, because the hash
    // below is taken over exactly this text.
    EXPECT_EQ(scripts[0], "\n      window.__QORVEL_GUARD__ = true;\n    ");
    EXPECT_EQ(scripts[1], "x()");
    EXPECT_EQ(scripts[2], "y()");
    // printf '\n      window.__QORVEL_GUARD__ = true;\n    ' | openssl dgst -sha256 -binary | base64
    EXPECT_EQ(hash_source(scripts[0]), "'sha256-UZWTN0omZ5TFFO+frZK5dLqA+TVMOcpC+OEB3Zg9lqE='");
}

TEST(Assets, MediaTypes) {
    struct Case {
        const char* key;
        const char* bytes;
        const char* type;
    } cases[] = {
        {"/index.html", "", "text/html"},
        {"/a/b.JS", "", "text/javascript"},
        {"/f.woff2", "", "font/woff2"},
        {"/f.woff", "", "font/woff"},
        {"/s.css", "", "text/css"},
        {"/blob", "\x89PNG\r\n\x1a\n....", "image/png"},
        {"/page", "  <!DOCTYPE html><html>", "text/html"},
        {"/data", "\x01\x02", "application/octet-stream"},
    };
    // Extensions are matched regardless of case, as ".JS" shows. Without a known extension the
    // bytes decide: the PNG signature, a doctype after leading spaces, or else octet-stream.
    for (auto& c : cases) EXPECT_EQ(media_type(c.key, c.bytes), c.type) << c.key;
}

TEST(Assets, PolicyMetaIsFirstInHead) {
    // The meta goes right after the opening head tag even when it has attributes; double quotes in
    // the policy become &quot; while single quotes stay as they are.
    EXPECT_EQ(with_policy_meta("<html><head lang=x><meta charset=utf-8></head>", "a 'b' \"c\""),
              "<html><head lang=x><meta http-equiv=\"Content-Security-Policy\" content=\"a 'b' &quot;c&quot;\">"
              "<meta charset=utf-8></head>");
    // "<header" is not a head tag, so with no head element the meta is put at the very front.
    EXPECT_EQ(with_policy_meta("<header></header>", "p"),
              "<meta http-equiv=\"Content-Security-Policy\" content=\"p\"><header></header>");
}
