/*
 * Converts text into UTF-8. sanitize_utf8 round-trips through ICU's UTF-16 and substitutes U+FFFD
 * for bad sequences, while latin1_to_utf8 widens each byte.
 */
#include "text_utf8.h"

#include <unicode/ustring.h>

#include <vector>

namespace qorvel::platform {

std::string sanitize_utf8(std::string_view bytes) {
    if (bytes.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t len16 = 0;
    // This pre-flight call with a null buffer only learns the UTF-16 length; the overflow status
    // it leaves is reset before the real call.
    u_strFromUTF8WithSub(nullptr, 0, &len16, bytes.data(), int32_t(bytes.size()), 0xFFFD, nullptr, &status);
    // One extra unit leaves room for the terminator that ICU writes when there is space.
    std::vector<UChar> u16(size_t(len16) + 1);
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(u16.data(), int32_t(u16.size()), &len16, bytes.data(), int32_t(bytes.size()), 0xFFFD,
                         nullptr, &status);
    // Any failure returns an empty string rather than partly converted text.
    if (U_FAILURE(status)) return {};
    int32_t len8 = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &len8, u16.data(), len16, &status);
    std::string out(size_t(len8), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), int32_t(out.size()), &len8, u16.data(), len16, &status);
    if (U_FAILURE(status)) return {};
    out.resize(size_t(len8));
    return out;
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else {
            // Bytes 0x80–0xFF map to the same code points, which need two UTF-8 bytes each: 0xE9
            // becomes C3 A9.
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace qorvel::platform
