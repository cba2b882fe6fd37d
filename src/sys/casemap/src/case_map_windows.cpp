#include "qorvel/sys/case_map.h"

#include <windows.h>

#include "qorvel/sys/win_text.h"

namespace qorvel::sys {
namespace {

// The system's simple lower-case mapping, unit for unit (surrogate pairs
// included), independent of the user's locale. Linguistic casing: the
// default file-system casing leaves out mappings such as KELVIN SIGN -> k.
std::wstring simple_lower(const std::wstring& w) {
    std::wstring out(w.size(), L'\0');
    const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING, w.data(),
                                int(w.size()), out.data(), int(out.size()), nullptr, nullptr, 0);
    if (n != int(w.size())) return w;
    return out;
}

bool is_cased(wchar_t c) {
    wchar_t lower = c, upper = c;
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING, &c, 1, &lower, 1, nullptr, nullptr,
                  0);
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE | LCMAP_LINGUISTIC_CASING, &c, 1, &upper, 1, nullptr, nullptr,
                  0);
    return lower != c || upper != c;
}

// Case_Ignorable: marks and format characters, and the word-internal
// punctuation Unicode lists (apostrophes, period, colon, middle dot, ...).
bool is_case_ignorable(wchar_t c) {
    switch (c) {
        case 0x27:
        case 0x2E:
        case 0x3A:
        case 0x5E:
        case 0x60:
        case 0xA8:
        case 0xAD:
        case 0xAF:
        case 0xB4:
        case 0xB7:
        case 0xB8:
        case 0x2018:
        case 0x2019:
        case 0x2024:
        case 0x2027:
            return true;
        default:
            break;
    }
    WORD type = 0;
    return GetStringTypeW(CT_CTYPE3, &c, 1, &type) && (type & (C3_NONSPACING | C3_DIACRITIC)) && !(type & C3_ALPHA);
}

// Final_Sigma: a cased letter before (over case-ignorables), none after.
bool final_sigma(const std::wstring& w, size_t i) {
    size_t b = i;
    while (b > 0 && is_case_ignorable(w[b - 1])) --b;
    if (b == 0 || !is_cased(w[b - 1])) return false;
    size_t a = i + 1;
    while (a < w.size() && is_case_ignorable(w[a])) ++a;
    return a == w.size() || !is_cased(w[a]);
}

}  // namespace

// The system's simple mapping plus the two rules of full lower-casing that
// are not language-specific: U+0130 becomes "i" + U+0307, and capital sigma
// becomes final sigma at the end of a word.
std::string lower_case_full(std::string_view utf8) {
    const std::wstring w = widen(utf8);
    const std::wstring simple = simple_lower(w);
    std::wstring out;
    out.reserve(w.size());
    for (size_t i = 0; i < w.size(); ++i) {
        if (w[i] == 0x0130)
            out += L"i\u0307";
        else if (w[i] == 0x03A3)
            out += final_sigma(w, i) ? L'\u03C2' : L'\u03C3';
        else
            out += simple[i];
    }
    return narrow(out);
}

}  // namespace qorvel::sys
