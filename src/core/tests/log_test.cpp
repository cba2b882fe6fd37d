/*
 * Tests the JSON log line writer, its timestamp text, the filter built from a directive string,
 * and the Logger, which filters before it formats and writes. Expected lines are compared as whole
 * strings, so key order and the absence of spaces are part of what is checked.
 */
#include <gtest/gtest.h>

#include <regex>

#include "qorvel/core/log.h"

using namespace qorvel;
using namespace qorvel::log;

TEST(LogLine, StartupEventHasKeysInOrderAndNoSpaces) {
    Event e{Level::Info, "qorvel_lib", "starting Qorvel desktop client", {}};
    // This is microseconds since the epoch, and the fraction .123456 must come through whole, as
    // six digits.
    auto t = std::chrono::system_clock::time_point(std::chrono::microseconds(1'700'000'000'123'456));
    EXPECT_EQ(
        format_line(e, t),
        R"({"timestamp":"2023-11-14T22:13:20.123456Z","level":"INFO","fields":{"message":"starting Qorvel desktop client"},"target":"qorvel_lib"})");
}

TEST(LogLine, FieldsFollowTheMessageWithTheirTypes) {
    // Fields keep their given order after message. Numbers and booleans are unquoted, and the
    // quote inside s is escaped.
    Event e{Level::Warn, "t", "m", {{"n", 3}, {"ok", true}, {"s", "x\"y"}}};
    auto line = format_line(e, std::chrono::system_clock::time_point{});
    EXPECT_NE(line.find(R"("level":"WARN","fields":{"message":"m","n":3,"ok":true,"s":"x\"y"},"target":"t")"),
              std::string::npos)
        << line;
}

TEST(LogLine, TimestampForms) {
    using namespace std::chrono;
    // The rows cover the epoch and one microsecond on either side of it; the earlier one prints
    // the previous second with fraction 999999. They also cover a leap day, century years that are
    // not leap years, and times far before and after the epoch.
    struct Case {
        long long us;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000000Z"},
        {1, "1970-01-01T00:00:00.000001Z"},
        {-1, "1969-12-31T23:59:59.999999Z"},
        {-2'208'988'800'000'001, "1899-12-31T23:59:59.999999Z"},
        {951'782'400'000'000, "2000-02-29T00:00:00.000000Z"},
        {-2'203'891'200'000'000, "1900-03-01T00:00:00.000000Z"},
        {4'102'444'799'999'999, "2099-12-31T23:59:59.999999Z"},
        {-8'515'238'400'000'000, "1700-03-01T00:00:00.000000Z"},
        {7'258'118'400'000'000, "2200-01-01T00:00:00.000000Z"},
    };
    for (auto& c : cases) EXPECT_EQ(format_timestamp(system_clock::time_point(microseconds(c.us))), c.text) << c.us;
    // For the current time only the shape is checked: a four-digit year, six fraction digits and a
    // trailing Z.
    std::regex form(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z$)");
    EXPECT_TRUE(std::regex_match(format_timestamp(system_clock::now()), form));
}

TEST(LogLine, InvalidUtf8IsReplacedNotThrown) {
    Event e{Level::Error, "t", "bad \xff byte", {}};
    EXPECT_NO_THROW(format_line(e, std::chrono::system_clock::time_point{}));
}

// From the rows: an unset, empty or unparsable value acts as info, and level names match
// regardless of case. One bad directive makes the whole value fall back to info. A target
// directive covers its target and names below it after :: or a dot, but not a longer name with the
// same start. Without a bare level, a target that no directive names logs nothing.
TEST(LogFilter, Directives) {
    struct Case {
        const char* env;  // nullptr: unset
        Level level;
        const char* target;
        bool enabled;
    } cases[] = {
        {nullptr, Level::Info, "qorvel_lib", true},
        {nullptr, Level::Debug, "qorvel_lib", false},
        {nullptr, Level::Debug, "qt.qpa", false},
        {"warn", Level::Info, "qorvel_lib", false},
        {"warn", Level::Warn, "qorvel_lib", true},
        {"WARN", Level::Info, "qorvel_lib", false},
        {"not a filter!", Level::Info, "qorvel_lib", true},
        {"not a filter!", Level::Debug, "qorvel_lib", false},
        {"qorvel_lib=info,warn,bad==x", Level::Info, "other", true},  // one bad directive: whole value is "info"
        {"", Level::Info, "qorvel_lib", true},
        {"qorvel_lib=info,warn", Level::Info, "qorvel_lib", true},
        {"qorvel_lib=info,warn", Level::Info, "other", false},
        {"qorvel_lib=info,warn", Level::Warn, "other", true},
        {"qorvel_lib=info,warn", Level::Debug, "qorvel_lib::sub", false},
        {"qorvel_lib=debug,warn", Level::Debug, "qorvel_lib::sub", true},
        {"qorvel_lib=debug,warn", Level::Debug, "qorvel_library", false},
        {"qt=off,info", Level::Error, "qt.qpa.xcb", false},
        {"qt=off,info", Level::Info, "js", true},
        {"qorvel_lib=error", Level::Warn, "anything", false},  // no directive covers it
        {"trace", Level::Trace, "x", true},
    };
    for (auto& c : cases) {
        Filter f = Filter::from_env_value(c.env);
        EXPECT_EQ(f.enabled(c.level, c.target), c.enabled)
            << (c.env ? c.env : "<unset>") << " " << level_name(c.level) << " " << c.target;
    }
}

// When everything is off there is no level at all, so max_level is empty rather than a level.
TEST(LogFilter, MaxLevelIsTheMostVerboseDirective) {
    EXPECT_EQ(Filter::from_env_value("qorvel_lib=debug,warn").max_level(), Level::Debug);
    EXPECT_EQ(Filter::from_env_value(nullptr).max_level(), Level::Info);
    EXPECT_EQ(Filter::parse("off")->max_level(), std::nullopt);
}

TEST(Logger, FiltersBeforeFormatting) {
    std::vector<std::string> lines;
    Logger l(*Filter::parse("warn"), [&](std::string_view s) { lines.emplace_back(s); });
    l.write(Event{Level::Info, "x", "dropped", {}});
    l.write(Event{Level::Error, "x", "kept", {}});
    ASSERT_EQ(lines.size(), 1u);
    // There is exactly one newline, at the end: each write is one complete line.
    EXPECT_EQ(lines[0].back(), '\n');
    EXPECT_EQ(lines[0].find('\n'), lines[0].size() - 1);
    EXPECT_NE(lines[0].find("kept"), std::string::npos);
}
