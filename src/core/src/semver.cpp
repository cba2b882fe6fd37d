/*
 * Parses MAJOR.MINOR.PATCH with optional "-pre" and "+build" parts. Build metadata is split off at
 * the first '+', then the pre-release at the first '-' of what remains, then the three numbers are
 * read between the dots. "1.2.3-rc.1+b-5" gives build "b-5", pre "rc.1" and 1, 2, 3.
 */
#include "qorvel/core/semver.h"

#include <cctype>

namespace qorvel {

namespace {
bool parse_number(std::string_view s, unsigned long& out) {
    // Leading zeros such as "01" are refused, and at most 18 digits are read.
    if (s.empty() || s.size() > 18 || (s.size() > 1 && s[0] == '0')) return false;
    unsigned long v = 0;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        v = v * 10 + static_cast<unsigned long>(c - '0');
    }
    out = v;
    return true;
}

bool valid_idents(std::string_view s) {
    if (s.empty()) return false;
    size_t start = 0;
    while (true) {
        size_t dot = s.find('.', start);
        std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Empty identifiers, as in "rc..1" or a trailing dot, reject the whole part.
        if (id.empty()) return false;
        for (char c : id)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}
}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    // '+' is split first, so a '-' inside build metadata is not taken as the start of a
    // pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        v.build = std::string(text.substr(plus + 1));
        if (!valid_idents(v.build)) return std::nullopt;
        text = text.substr(0, plus);
    }
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(text.substr(dash + 1));
        if (!valid_idents(v.pre)) return std::nullopt;
        text = text.substr(0, dash);
    }
    size_t d1 = text.find('.');
    if (d1 == std::string_view::npos) return std::nullopt;
    size_t d2 = text.find('.', d1 + 1);
    if (d2 == std::string_view::npos) return std::nullopt;
    if (!parse_number(text.substr(0, d1), v.major) || !parse_number(text.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
        !parse_number(text.substr(d2 + 1), v.patch))
        return std::nullopt;
    return v;
}

}  // namespace qorvel
