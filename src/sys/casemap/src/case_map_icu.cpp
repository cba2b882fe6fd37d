/*
 * Lower-cases UTF-8 by decoding it into an ICU string, applying full lower-casing under the root
 * locale, and encoding the result back to UTF-8.
 */
#include "qorvel/sys/case_map.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace qorvel::sys {

std::string lower_case_full(std::string_view utf8) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
    s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

}  // namespace qorvel::sys
