#pragma once
// Records cross the native boundary with their keys in insertion order.
#include <string>

#include <nlohmann/json.hpp>

namespace qorvel {
using Json = nlohmann::ordered_json;

// One JSON value already written as text, as Json::dump writes it: replies
// too large to build as a Json first (a data URL of several megabytes).
struct JsonText {
    std::string text;
};

// A value's JSON text; text that is not valid UTF-8 is written with replacement characters, never thrown on.
inline std::string json_text(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }
}  // namespace qorvel
