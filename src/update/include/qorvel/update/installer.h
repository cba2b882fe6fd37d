#pragma once
// Downloads, verifies and starts an update installer, then ends the process.
#include <atomic>
#include <optional>
#include <string>

#include "qorvel/core/result.h"

namespace qorvel::update {

// On success the installer has been started detached and a detached thread
// ends the process with code 0 about 500 ms later. Waits for the download (up
// to 120 s): not for the UI thread. Setting `stop` ends a download under way
// and launches nothing.
Status install_update(const std::string& download_url, const std::optional<std::string>& expected_sha256,
                      const std::atomic<bool>* stop = nullptr);

}  // namespace qorvel::update
