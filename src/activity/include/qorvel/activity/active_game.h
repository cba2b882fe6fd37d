#pragma once
// Which known game is running, judged from the top-level windows.
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qorvel/core/json.h"
#include "qorvel/platform/capture.h"

namespace qorvel::activity {

struct KnownGame {
    std::string_view name;
    std::vector<std::string_view> patterns;  // lower-case ASCII
};

const std::vector<KnownGame>& known_games();
// Lower-cased application names whose windows are passed over.
const std::array<std::string_view, 3>& skipped_app_names();

struct ActiveGame {
    std::string name;
    std::optional<std::string> details;
    std::string executable;
    uint64_t started_at_epoch_sec = 0;

    bool operator==(const ActiveGame&) const = default;
};

Json to_json(const ActiveGame& g);

// The record last replied; its first-detection time survives as long as the
// same game keeps being detected.
class ActiveGameCache {
public:
    // Returns the cached record when it names `name`, else stores and returns
    // make()'s record.
    template <typename Make>
    ActiveGame keep_or_replace(std::string_view name, Make&& make) {
        std::lock_guard lock(mutex_);
        if (slot_ && slot_->name == name) return *slot_;
        slot_ = make();
        return *slot_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        slot_.reset();
    }

private:
    std::mutex mutex_;
    std::optional<ActiveGame> slot_;
};

ActiveGameCache& process_active_game_cache();

// The ActiveGame object for the highest window in Z-order that matches a
// known game, or null; never fails.
Json detect_active_game(platform::ScreenCapture& capture, ActiveGameCache& cache, uint64_t now_epoch_sec);

}  // namespace qorvel::activity
