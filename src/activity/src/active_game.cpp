/*
 * Finds the first listed top-level window whose lower-cased application name or title contains a
 * pattern from a fixed game table, skipping windows of a few named applications, and replies with
 * that game as a JSON object or null. The record comes from ActiveGameCache. While the same table
 * name keeps matching, the cached record and its first start time are returned. A call that finds
 * no match, including one whose window listing fails, clears the cache so the next detection
 * starts afresh.
 */
#include "qorvel/activity/active_game.h"

#include <chrono>

#include "qorvel/text/unicode.h"

namespace qorvel::activity {

// Table order decides ties: match_window returns the first entry with any matching pattern, so a
// text holding patterns of two entries gets the earlier one. Patterns match as substrings, so a
// three-letter pattern also matches any longer word that contains it.
const std::vector<KnownGame>& known_games() {
    static const std::vector<KnownGame> games = {
        {"FiveM (Grand Theft Auto V)", {"fivem", "gta5", "fivem_gtaprocess"}},
        {"VALORANT", {"valorant"}},
        {"Counter-Strike 2", {"cs2", "csgo"}},
        {"Fortnite", {"fortnite"}},
        {"League of Legends", {"leagueclient", "league of legends"}},
        {"Overwatch 2", {"overwatch"}},
        {"Rocket League", {"rocketleague"}},
        {"Minecraft", {"minecraft"}},
        {"Apex Legends", {"r5apex", "apexlegends"}},
        {"Roblox", {"roblox"}},
        {"PUBG: BATTLEGROUNDS", {"tslgame", "pubg"}},
        {"Call of Duty: Warzone", {"cod", "warzone", "modernwarfare"}},
        {"Tom Clancy's Rainbow Six Siege", {"rainbowsix"}},
        {"Dota 2", {"dota2"}},
        {"Genshin Impact", {"genshinimpact"}},
        {"Rust", {"rustclient"}},
        {"Destiny 2", {"destiny2"}},
        {"Cyberpunk 2077", {"cyberpunk2077"}},
        {"Elden Ring", {"eldenring"}},
        {"EA SPORTS FC", {"fc24", "fc25", "fifa"}},
    };
    return games;
}

const std::array<std::string_view, 3>& skipped_app_names() {
    static const std::array<std::string_view, 3> names = {"qorvel.exe", "chrome.exe", "msedge.exe"};
    return names;
}

Json to_json(const ActiveGame& g) {
    Json j = Json::object();
    j["name"] = g.name;
    j["details"] = g.details ? Json(*g.details) : Json(nullptr);
    j["executable"] = g.executable;
    j["startedAtEpochSec"] = g.started_at_epoch_sec;
    return j;
}

ActiveGameCache& process_active_game_cache() {
    static ActiveGameCache cache;
    return cache;
}

namespace {

// A failed read counts as an empty text, and an empty app name or title contains no pattern and
// equals no skipped name.
std::string text_or_empty(Result<std::string> r) { return r ? std::move(*r) : std::string(); }

const KnownGame* match_window(const std::string& app_lower, const std::string& title_lower) {
    for (const auto& game : known_games()) {
        for (auto pattern : game.patterns) {
            if (app_lower.find(pattern) != std::string::npos || title_lower.find(pattern) != std::string::npos)
                return &game;
        }
    }
    return nullptr;
}

}  // namespace

Json detect_active_game(platform::ScreenCapture& capture, ActiveGameCache& cache, uint64_t now_epoch_sec) {
    auto windows = capture.list_windows();
    if (windows) {
        for (platform::WindowHandle w : *windows) {
            const std::string app_lower = text::to_lower_full(text_or_empty(capture.window_app_name(w)));
            const std::string title_lower = text::to_lower_full(text_or_empty(capture.window_title(w)));
            bool skipped = false;
            // This is exact equality after lower-casing, so a skipped name in other letter case is
            // still skipped, but one with an added trailing space is not.
            for (auto name : skipped_app_names()) skipped = skipped || app_lower == name;
            if (skipped) continue;
            const KnownGame* game = match_window(app_lower, title_lower);
            if (!game) continue;
            // The factory runs under the cache lock, and only when the cached record names another
            // game or none. It re-reads the raw, not lower-cased, app name and title, so details
            // is always a string here and never null.
            ActiveGame record = cache.keep_or_replace(game->name, [&] {
                ActiveGame fresh;
                fresh.name = std::string(game->name);
                fresh.executable = text_or_empty(capture.window_app_name(w));
                fresh.details = text_or_empty(capture.window_title(w));
                fresh.started_at_epoch_sec = now_epoch_sec;
                return fresh;
            });
            return to_json(record);
        }
    }
    // Reached both when list_windows fails and when no listed window matches.
    cache.clear();
    return Json(nullptr);
}

}  // namespace qorvel::activity
