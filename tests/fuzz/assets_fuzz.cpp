// Request paths against a small asset table: a hit or the index, never past
// the table; and the HTML helpers on any page text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "qorvel/assetgen/pack.h"
#include "qorvel/core/assets.h"

namespace {

const qorvel::assetgen::MemoryTable& table() {
    static const qorvel::assetgen::MemoryTable t({{"/about.html", "<p>about</p>"},
                                                  {"/assets/a.js", "console.log(1)"},
                                                  {"/docs/index.html", "<p>docs</p>"},
                                                  {"/index.html", "<html><head></head><script>x()</script></html>"}},
                                                 {"'sha256-G='"}, {{"/index.html", {"'sha256-P='"}}});
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace assets = qorvel::assets;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const auto& t = table();
    const assets::Entry* e = assets::resolve(t.table, in, [](std::string_view) {});
    FUZZ_CHECK(e != nullptr);
    FUZZ_CHECK(e >= t.table.entries && e < t.table.entries + t.table.count);
    if (const assets::Entry* exact = assets::find(t.table, in)) FUZZ_CHECK(exact->key == in);
    (void)assets::script_hashes(t.table, in);
    (void)assets::media_type(in, in);
    for (const auto& script : assets::inline_scripts(in)) FUZZ_CHECK(in.find(script) != std::string_view::npos);
    const std::string with = assets::with_policy_meta(in, "default-src 'self'");
    FUZZ_CHECK(with.size() >= in.size());
    return 0;
}
