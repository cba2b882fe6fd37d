/*
 * UTF-8 validation, repair, lower-casing and White_Space trimming all rest on decode_at, which
 * reads one code point and, on failure, reports the length of the bad subpart. utf8_error stops at
 * the first failure. The ICU-free utf8_lossy skips each bad subpart whole. The whitespace
 * functions go through decode_valid, which steps over bad input one byte at a time. Lower-casing
 * repairs invalid input before passing it to the system case mapper.
 */
#include "qorvel/text/unicode.h"

#ifdef QORVEL_TEXT_ICU
#include <unicode/unistr.h>
#endif

#include <cstdint>

#include "qorvel/core/white_space.h"
#include "qorvel/sys/case_map.h"

namespace qorvel::text {
namespace {

enum class Step { ok, invalid, incomplete };

struct Decoded {
    Step step;
    std::size_t len;  // bytes consumed (ok) or length of the bad subpart
    char32_t cp;
};

// Decodes one code point at i following the well-formed table of Unicode
// (no overlongs, no surrogates, nothing above U+10FFFF).
Decoded decode_at(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    if (b0 < 0x80) return {Step::ok, 1, b0};
    std::size_t need;
    std::uint8_t lo = 0x80, hi = 0xBF;
    char32_t cp;
    // 0xC0 and 0xC1 fall to the invalid branch because they could only start overlong two-byte
    // forms, and 0xF5 and above would exceed U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        // Narrowing the second byte's range rules out overlongs (E0 80..9F), surrogates (ED
        // A0..BF), overlong four-byte forms (F0 80..8F) and values above U+10FFFF (F4 90..BF).
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {Step::invalid, 1, 0};
    }
    for (std::size_t k = 1; k <= need; ++k) {
        // Running out of input reports incomplete with k bytes seen: "\xF0\x9F\x98" at the end of
        // the input gives k = 3.
        if (i + k >= s.size()) return {Step::incomplete, k, 0};
        const auto b = static_cast<std::uint8_t>(s[i + k]);
        const std::uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        // The bad subpart is the k bytes before the failing byte. "\xE2\x82x" fails at k = 2, so
        // len is 2 and the 'x' is read again as the next code point.
        if (b < l || b > h) return {Step::invalid, k, 0};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {Step::ok, need + 1, cp};
}

char32_t decode_valid(std::string_view s, std::size_t i, std::size_t* len) {
    const Decoded d = decode_at(s, i);
    *len = d.step == Step::ok ? d.len : 1;
    return d.step == Step::ok ? d.cp : 0xFFFD;
}

}  // namespace

std::optional<std::string> utf8_error(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const Decoded d = decode_at(bytes, i);
        switch (d.step) {
            case Step::ok:
                i += d.len;
                break;
            case Step::invalid:
                return "invalid utf-8 sequence of " + std::to_string(d.len) + " bytes from index " + std::to_string(i);
            case Step::incomplete:
                return "incomplete utf-8 byte sequence from index " + std::to_string(i);
        }
    }
    return std::nullopt;
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        // Bytes 0x80..0xFF map to U+0080..U+00FF, which always take two bytes: 0xE9 becomes C3 A9.
        if (c < 0x80) {
            out.push_back(char(c));
        } else {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

#ifndef QORVEL_TEXT_ICU
// Builds without ICU (the Windows cross build) repair with the same decoder.
std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Decoded d = decode_at(bytes, i);
        // Each bad subpart, of whatever length, becomes one U+FFFD and is skipped whole:
        // "\xE2\x82x" gives U+FFFD followed by 'x'.
        out.append(d.step == Step::ok ? bytes.substr(i, d.len) : std::string_view("\xEF\xBF\xBD"));
        i += d.len;
    }
    return out;
}
#else
std::string utf8_lossy(std::string_view bytes) {
    // Valid input is copied as it is; only invalid input goes through ICU, whose UTF-8 decoding
    // puts U+FFFD in place of bad subparts.
    if (!utf8_error(bytes)) return std::string(bytes);
    const icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), int32_t(bytes.size())));
    std::string out;
    s.toUTF8String(out);
    return out;
}
#endif

std::string to_lower_full(std::string_view utf8) {
    // In both branches the case mapper is given well-formed UTF-8.
    if (utf8_error(utf8)) return sys::lower_case_full(utf8_lossy(utf8));
    return sys::lower_case_full(utf8);
}

bool is_unicode_whitespace(char32_t cp) { return is_white_space(cp); }

std::string_view trim_unicode_whitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t len;
        if (!is_unicode_whitespace(decode_valid(text, begin, &len))) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t len;
        const char32_t cp = decode_valid(text, start, &len);
        // If the decoded code point does not end exactly at end, as with a stray continuation
        // byte, trimming stops rather than removing part of a sequence.
        if (start + len != end || !is_unicode_whitespace(cp)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string strip_unicode_whitespace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len;
        const char32_t cp = decode_valid(text, i, &len);
        // Bad bytes decode as U+FFFD with length 1, so they are kept byte for byte.
        if (!is_unicode_whitespace(cp)) out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

}  // namespace qorvel::text
