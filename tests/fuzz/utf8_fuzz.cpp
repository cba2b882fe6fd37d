// UTF-8 repair: the result is always well-formed, well-formed input is kept
// as it is, and trimming stays inside the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "qorvel/text/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace text = qorvel::text;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::string repaired = text::utf8_lossy(in);
    FUZZ_CHECK(!text::utf8_error(repaired));
    const bool valid = !text::utf8_error(in);
    if (valid) FUZZ_CHECK(repaired == in);
    const std::string_view trimmed = text::trim_unicode_whitespace(repaired);
    FUZZ_CHECK(trimmed.data() >= repaired.data() &&
               trimmed.data() + trimmed.size() <= repaired.data() + repaired.size());
    FUZZ_CHECK(!text::utf8_error(trimmed));
    const std::string stripped = text::strip_unicode_whitespace(repaired);
    FUZZ_CHECK(!text::utf8_error(stripped) && stripped.size() <= repaired.size());
    return 0;
}
