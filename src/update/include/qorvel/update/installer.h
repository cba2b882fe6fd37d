#pragma once
// Downloads, verifies and starts an update installer, then ends the process.
#include <optional>
#include <string>

#include "qorvel/core/result.h"

namespace qorvel::update {

// On success the installer has been started detached and a detached thread
// ends the process with code 0 about 500 ms later.
Status install_update(const std::string& download_url, const std::optional<std::string>& expected_sha256);

}  // namespace qorvel::update
