/*
 * Thin wrappers over ICU. Repair and lower-casing decode the text into a UnicodeString and encode
 * it back. Trimming walks the UTF-8 bytes in place and returns a view into the caller's buffer,
 * which must outlive it.
 */
#include "qorvel/activity/unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace qorvel::activity {

std::string to_valid_utf8(std::string_view bytes) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), int32_t(bytes.size())));
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::string to_lower_full(std::string_view utf8) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
    // The root locale gives every user the same mapping, with no language-specific rules.
    s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::string_view trim_white_space(std::string_view utf8) {
    const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
    const int32_t n = int32_t(utf8.size());
    int32_t begin = 0;
    while (begin < n) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(p, next, n, c);
        // U8_NEXT yields a negative code point for an ill-formed sequence, so trimming stops at
        // invalid bytes rather than removing them; U8_PREV below does the same from the end.
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
        begin = next;
    }
    int32_t end = n;
    while (end > begin) {
        int32_t prev = end;
        UChar32 c;
        U8_PREV(p, begin, prev, c);
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
        end = prev;
    }
    return utf8.substr(size_t(begin), size_t(end - begin));
}

}  // namespace qorvel::activity
