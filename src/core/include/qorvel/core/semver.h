#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace qorvel {

struct SemVer {
    unsigned long major = 0, minor = 0, patch = 0;
    std::string pre;    // pre-release identifiers, without '-'
    std::string build;  // build metadata, without '+'
};

// Strict "MAJOR.MINOR.PATCH[-pre][+build]" without leading zeros.
std::optional<SemVer> parse_semver(std::string_view text);

}  // namespace qorvel
