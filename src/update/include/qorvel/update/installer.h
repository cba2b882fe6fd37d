#pragma once
// Downloads, verifies and starts an update installer, then ends the program.
#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "qorvel/core/result.h"

namespace qorvel::update {

// On success the installer has been started detached, and a detached thread
// calls `quit` about 500 ms later: the program's own quit, which ends it with
// code 0 once what waits for the quit is done. Waits for the download (up to
// 120 s): not for the UI thread. Setting `stop` ends a download under way and
// launches nothing.
Status install_update(const std::string& download_url, const std::optional<std::string>& expected_sha256,
                      std::function<void()> quit, const std::atomic<bool>* stop = nullptr);

}  // namespace qorvel::update
