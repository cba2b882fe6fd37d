#pragma once
#include <string>
#include <string_view>

namespace qorvel::platform {
// Valid UTF-8 with every invalid sequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view bytes);
std::string latin1_to_utf8(std::string_view bytes);
}
