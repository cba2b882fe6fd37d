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
}  // namespace qorvel
