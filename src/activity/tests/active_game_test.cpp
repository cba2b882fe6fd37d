/*
 * Drives detect_active_game through a fake capture whose windows carry fixed handles and either
 * app names and titles or read errors. It checks the game table, the matching rules case by case,
 * and how one cache keeps, resets and replaces the first-detection time across calls.
 */
#include <gtest/gtest.h>

#include "qorvel/activity/active_game.h"
#include "qorvel/platform/fake_capture.h"

namespace qorvel::activity {
namespace {

using platform::FakeCapture;
using platform::FakeWindow;

FakeWindow win(platform::WindowHandle h, std::string app, std::string title) {
    FakeWindow w;
    w.handle = h;
    w.app = std::move(app);
    w.title = std::move(title);
    return w;
}

// Each call uses a fresh cache, so no case sees an earlier case's record; "<null>" marks a null
// reply.
std::string detected_name(FakeCapture& fake) {
    ActiveGameCache cache;
    Json j = detect_active_game(fake, cache, 1000);
    return j.is_null() ? std::string("<null>") : j["name"].get<std::string>();
}

// Pins the table's size and its entries at both ends and at index 11, so inserting or reordering
// entries, which changes who wins a tie, shows up here.
TEST(ActiveGame, TableIsComplete) {
    ASSERT_EQ(known_games().size(), 20u);
    EXPECT_EQ(known_games().front().name, "FiveM (Grand Theft Auto V)");
    EXPECT_EQ(known_games()[11].name, "Call of Duty: Warzone");
    EXPECT_EQ(known_games().back().name, "EA SPORTS FC");
}

TEST(ActiveGame, MatchingRules) {
    struct Case {
        const char* what;
        std::vector<FakeWindow> windows;
        std::string want;
    };
    // Windows are tried in the order the fake holds them. In the first case the first listed match
    // wins even though its game comes later in the table. In the second case two entries' patterns
    // occur in one title, and table order picks the earlier entry.
    const Case cases[] = {
        {"z-order beats table order",
         {win(1, "Minecraft Launcher", "Minecraft 1.20"), win(2, "VALORANT", "VALORANT")},
         "Minecraft"},
        {"first table entry for the window", {win(1, "Editor", "fortnite and cod notes")}, "Fortnite"},
        {"cod inside a title", {win(1, "Code", "main.cpp - Visual Studio Code")}, "Call of Duty: Warzone"},
        {"browser product name with game title", {win(1, "Google Chrome", "Watch VALORANT clips")}, "VALORANT"},
        {"skip list by exact lower-cased app name",
         {win(1, "Chrome.EXE", "valorant"), win(2, "Terminal", "RocketLeague stats")},
         "Rocket League"},
        {"skip list needs an exact name", {win(1, "chrome.exe ", "valorant")}, "VALORANT"},
        {"full unicode lower-casing (kelvin sign)",
         {win(1, "x",
              "ROC\xE2\x84\xAA"
              "ETLEAGUE")},
         "Rocket League"},
        {"app name alone", {win(1, "r5apex.exe", "")}, "Apex Legends"},
        {"no match", {win(1, "Files", "Documents")}, "<null>"},
        {"no windows", {}, "<null>"},
    };
    for (const auto& c : cases) {
        FakeCapture fake;
        fake.windows = c.windows;
        EXPECT_EQ(detected_name(fake), c.want) << c.what;
    }
}

// Window 7 fails both reads and is passed over. Window 8's raw app name becomes executable, and
// its empty title becomes an empty, not null, details.
TEST(ActiveGame, UnreadableTextsAreEmpty) {
    FakeCapture fake;
    FakeWindow w = win(7, "", "");
    w.app = qorvel::err("no process");
    w.title = qorvel::err("gone");
    fake.windows = {w, win(8, "valorant", "")};
    ActiveGameCache cache;
    Json j = detect_active_game(fake, cache, 5);
    EXPECT_EQ(j.dump(), R"({"name":"VALORANT","details":"","executable":"valorant","startedAtEpochSec":5})");
}

// At time 100 the record is stored. At 200 another window of the same game returns it unchanged.
// At 300 nothing matches and the cache is cleared. At 400 a new record is stored, and at 450 it
// keeps 400. At 500 another game replaces it. Details keeps the title's trailing spaces, since
// nothing trims them.
TEST(ActiveGame, CacheKeepsFirstDetection) {
    ActiveGameCache cache;
    FakeCapture first;
    first.windows = {win(1, "VALORANT", "VALORANT  ")};
    FakeCapture second;
    second.windows = {win(2, "valorant-win64-shipping", "Valorant lobby")};
    FakeCapture none;
    none.windows = {win(3, "Files", "Home")};

    Json a = detect_active_game(first, cache, 100);
    EXPECT_EQ(a.dump(),
              R"({"name":"VALORANT","details":"VALORANT  ","executable":"VALORANT","startedAtEpochSec":100})");
    EXPECT_EQ(detect_active_game(second, cache, 200), a) << "another window of the same game keeps the record";
    EXPECT_TRUE(detect_active_game(none, cache, 300).is_null());
    EXPECT_EQ(detect_active_game(second, cache, 400)["startedAtEpochSec"], 400) << "a miss resets the cache";
    EXPECT_EQ(detect_active_game(second, cache, 450)["startedAtEpochSec"], 400);

    FakeCapture other;
    other.windows = {win(4, "Minecraft", "Minecraft")};
    EXPECT_EQ(detect_active_game(other, cache, 500)["startedAtEpochSec"], 500) << "another game replaces it";
}

// A failed window listing clears the cache like a miss, so the detection at 30 starts a new record
// instead of keeping 10.
TEST(ActiveGame, FailingWindowListEmptiesCache) {
    ActiveGameCache cache;
    FakeCapture game;
    game.windows = {win(1, "dota2", "Dota 2")};
    EXPECT_EQ(detect_active_game(game, cache, 10)["startedAtEpochSec"], 10);
    FakeCapture broken;
    broken.windows_error = "no display";
    EXPECT_TRUE(detect_active_game(broken, cache, 20).is_null());
    EXPECT_EQ(detect_active_game(game, cache, 30)["startedAtEpochSec"], 30);
}

}  // namespace
}  // namespace qorvel::activity
