// Strict Base64: only canonical text decodes, and it round-trips both ways.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "qorvel/text/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    if (auto decoded = qorvel::base64::decode_strict(in)) FUZZ_CHECK(qorvel::base64::encode(*decoded) == in);
    const std::string encoded = qorvel::base64::encode(in);
    FUZZ_CHECK(encoded.size() % 4 == 0);
    auto back = qorvel::base64::decode_strict(encoded);
    FUZZ_CHECK(back && *back == in);
    return 0;
}
