// The update download's checks: origins, link classes, digests and certutil
// output, for any text.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "qorvel/update/update_steps.h"

namespace {

// True only for exactly 64 characters of digits and lowercase a to f, so an uppercase digest
// passes only once it has been folded.
bool lower_hex64(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qorvel::update;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    // Input: the origins setting, a line feed, then the link (also the digest
    // and the certutil output).
    const size_t nl = in.find('\n');
    const std::string_view csv = in.substr(0, nl);
    // With no line feed, the whole input is both the origins text and the link.
    const std::string_view link = nl == std::string_view::npos ? in : in.substr(nl + 1);

    const auto origins = parse_origins(csv);
    for (const auto& o : origins) {
        FUZZ_CHECK(!o.empty() && o.back() == '/');
        FUZZ_CHECK(o.find("://") != std::string::npos);
    }
    const LinkKind kind = classify_link(link, origins);
    // An https link counts as secure whatever origins are configured.
    if (link.substr(0, 8) == "https://") FUZZ_CHECK(kind == LinkKind::secure);
    if (kind == LinkKind::trusted) {
        bool prefixed = false;
        for (const auto& o : origins) prefixed = prefixed || link.substr(0, o.size()) == o;
        FUZZ_CHECK(prefixed);
    }
    // Origins may lift a link out of rejected, but never push one into it.
    if (kind == LinkKind::rejected) FUZZ_CHECK(classify_link(link, {}) == LinkKind::rejected);

    if (auto digest = normalise_digest(std::string(link))) FUZZ_CHECK(lower_hex64(*digest));
    FUZZ_CHECK(!normalise_digest(std::nullopt));
    // The certutil parser gets the whole input, origins line included.
    if (auto sum = parse_certutil_sha256(in)) FUZZ_CHECK(lower_hex64(*sum));
    // Arguments are built only for accepted kinds, and the result is ignored, so only a crash
    // would fail here.
    if (kind != LinkKind::rejected) (void)curl_arguments(kind, "/tmp/target", std::string(link));
    return 0;
}
