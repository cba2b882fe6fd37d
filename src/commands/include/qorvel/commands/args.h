#pragma once
// The four argument readers. Errors are the full reply text.
#include <optional>
#include <string>
#include <string_view>

#include "qorvel/core/result.h"
#include "qorvel/framework/command.h"

namespace qorvel::commands {

// "invalid type: <found>, expected <wanted>" wording for a JSON value.
std::string describe_json_value(const Json& v);

Result<std::string> read_required_text(const fw::Payload& p, std::string_view command, std::string_view key);
Result<std::optional<std::string>> read_optional_text(const fw::Payload& p, std::string_view command,
                                                      std::string_view key);
Result<bool> read_required_flag(const fw::Payload& p, std::string_view command, std::string_view key);
Result<std::optional<bool>> read_optional_flag(const fw::Payload& p, std::string_view command, std::string_view key);

}  // namespace qorvel::commands
