#pragma once
// Records cross the native boundary with their keys in insertion order.
#include <nlohmann/json.hpp>

namespace qorvel {
using Json = nlohmann::ordered_json;
}
