/*
 * Decides which log events are enabled and writes them as one JSON line each to a process-wide
 * logger. A Filter is parsed from text such as "info,a::b=debug" into directives sorted so that
 * the most specific target is checked first. Logger::write checks its filter, formats timestamp,
 * level, fields and target, and hands the line to its sink. install lets exactly one logger become
 * global for the life of the process. init_logging builds that logger from the environment with a
 * stdout sink, and enabled and emit are safe no-ops until it exists.
 */
#include "qorvel/core/log.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace qorvel::log {

const char* level_name(Level level) {
    switch (level) {
        case Level::Trace:
            return "TRACE";
        case Level::Debug:
            return "DEBUG";
        case Level::Info:
            return "INFO";
        case Level::Warn:
            return "WARN";
        case Level::Error:
            return "ERROR";
    }
    // Reached only for a value outside the listed enumerators.
    return "INFO";
}

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Names match regardless of case, so "WARN" and "warn" both work; "off" exists only as a threshold
// and never as an event level.
std::optional<Threshold> parse_threshold(std::string_view s) {
    static constexpr std::pair<std::string_view, Threshold> names[] = {
        {"trace", Threshold::Trace}, {"debug", Threshold::Debug}, {"info", Threshold::Info},
        {"warn", Threshold::Warn},   {"error", Threshold::Error}, {"off", Threshold::Off},
    };
    for (auto& [name, t] : names)
        if (iequals(s, name)) return t;
    return std::nullopt;
}

bool valid_target(std::string_view t) {
    if (t.empty()) return false;
    return std::all_of(t.begin(), t.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-' || c == '.';
    });
}

// "a" covers "a" and "a::b" (module paths) as well as "a.b" (Qt categories).
bool target_matches(std::string_view directive, std::string_view target) {
    if (directive.empty()) return true;
    if (target.size() < directive.size() || target.substr(0, directive.size()) != directive) return false;
    if (target.size() == directive.size()) return true;
    std::string_view rest = target.substr(directive.size());
    // rest is not empty here, since the target is longer than the directive, so front() has a
    // character to read.
    return rest.substr(0, 2) == "::" || rest.front() == '.';
}

}  // namespace

std::optional<Filter> Filter::parse(std::string_view text) {
    Filter f;
    text = trim(text);
    if (text.empty()) return std::nullopt;
    size_t pos = 0;
    // Stepping pos to size + 1 after the last part ends the loop; "info," yields "info" and then
    // an empty part that is skipped.
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        std::string_view part =
            trim(text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
        pos = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
        if (part.empty()) continue;  // "info," is accepted
        size_t eq = part.find('=');
        Directive d;
        if (eq == std::string_view::npos) {
            // Level names are tried first, so a bare word like "debug" is always a threshold for
            // every target, never a target name.
            if (auto t = parse_threshold(part)) {
                d.threshold = *t;
            } else if (valid_target(part)) {
                d.target = std::string(part);  // a bare target enables everything for it
                d.threshold = Threshold::Trace;
            } else {
                // Any part that is neither a level nor a valid target rejects the whole filter,
                // not just that part.
                return std::nullopt;
            }
        } else {
            std::string_view target = trim(part.substr(0, eq));
            std::string_view level = trim(part.substr(eq + 1));
            auto t = parse_threshold(level);
            if (!t || !valid_target(target)) return std::nullopt;
            d.target = std::string(target);
            d.threshold = *t;
        }
        f.directives_.push_back(std::move(d));
    }
    if (f.directives_.empty()) return std::nullopt;
    // Longest target first; later duplicates win over earlier ones.
    std::reverse(f.directives_.begin(), f.directives_.end());
    // Reversing first lets stable_sort keep later entries ahead of earlier ones of equal length,
    // so in "a=info,a=debug" the debug directive wins; untargeted directives, being shortest, end
    // up last as the fallback.
    std::stable_sort(f.directives_.begin(), f.directives_.end(),
                     [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
    return f;
}

Filter Filter::from_env_value(const char* value) {
    if (value) {
        if (auto f = parse(value)) return *f;
    }
    // An unset or unparsable value falls back to "info", which always parses, so the dereference
    // has a value.
    return *parse("info");
}

bool Filter::enabled(Level level, std::string_view target) const {
    for (const auto& d : directives_) {
        if (target_matches(d.target, target))
            return d.threshold != Threshold::Off && static_cast<int>(level) >= static_cast<int>(d.threshold);
    }
    // Reached only when no untargeted directive exists and no target matches.
    return false;
}

// Returns the most verbose threshold any directive enables, ignoring "off" ones, or nothing when
// every directive is "off".
std::optional<Level> Filter::max_level() const {
    std::optional<Level> most;
    for (const auto& d : directives_) {
        if (d.threshold == Threshold::Off) continue;
        auto l = static_cast<Level>(static_cast<int>(d.threshold));
        if (!most || static_cast<int>(l) < static_cast<int>(*most)) most = l;
    }
    return most;
}

namespace {

struct CivilDate {
    long long year;
    int month, day;
};

// Proleptic Gregorian date of a day count from 1970-01-01, on any system and
// for any year (no C runtime calendar involved).
CivilDate civil_from_days(long long z) {
    // Shifts the count so day 0 is 0000-03-01, which puts each leap day at the end of its year.
    // Eras are 146097 days, or 400 years. For z = 0 this gives era 4, doe 135080, yoe 369, doy 306
    // and mp 10, so the result is 1970-01-01.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Months are counted from March, so January and February belong to the next calendar year.
    return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Rounds toward negative infinity. floor_div(-1, 1000000) is -1 rather than 0, which keeps the
// fraction and time of day non-negative.
long long floor_div(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace

std::string format_timestamp(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const long long us = duration_cast<microseconds>(t.time_since_epoch()).count();
    // For t one microsecond before the epoch, secs is -1, frac 999999, days -1 and in_day 86399,
    // giving 1969-12-31T23:59:59.999999Z.
    const long long secs = floor_div(us, 1'000'000);
    const long long frac = us - secs * 1'000'000;
    const long long days = floor_div(secs, 86'400);
    const long long in_day = secs - days * 86'400;
    const CivilDate date = civil_from_days(days);
    char buf[64];
    // Years above 9999 get a leading "+"; others are zero-padded to four digits.
    std::snprintf(buf, sizeof buf, "%s%04lld-%02d-%02dT%02lld:%02lld:%02lld.%06lldZ", date.year > 9999 ? "+" : "",
                  date.year, date.month, date.day, in_day / 3600, in_day / 60 % 60, in_day % 60, frac);
    return buf;
}

std::string format_line(const Event& e, std::chrono::system_clock::time_point t) {
    Json line;
    line["timestamp"] = format_timestamp(t);
    line["level"] = level_name(e.level);
    Json fields;
    fields["message"] = std::string(e.message);
    for (const auto& f : e.fields) fields[f.name] = f.value;
    line["fields"] = std::move(fields);
    line["target"] = std::string(e.target);
    return json_text(line);
}

void Logger::write(const Event& e) const {
    // The filter is checked here too, so a direct call to write obeys the same rules as emit.
    if (!filter_.enabled(e.level, e.target)) return;
    std::string line = format_line(e, std::chrono::system_clock::now());
    line.push_back('\n');
    sink_(line);
}

namespace {
std::atomic<Logger*> g_logger{nullptr};
std::mutex g_write_mutex;
}  // namespace

bool install(std::unique_ptr<Logger> logger) {
    Logger* expected = nullptr;
    Logger* raw = logger.get();
    // Only the first install succeeds. A rejected logger stays owned by the unique_ptr and is
    // destroyed on return.
    if (!g_logger.compare_exchange_strong(expected, raw)) return false;
    logger.release();  // lives for the process
    return true;
}

// The acquire load pairs with the successful exchange in install, so a caller sees a fully built
// logger.
const Logger* global() { return g_logger.load(std::memory_order_acquire); }

bool init_logging() {
    Filter filter = Filter::from_env_value(std::getenv(kFilterEnv));
    auto sink = [](std::string_view line) {
        // One mutex for all writes keeps lines from different threads from interleaving, and each
        // line is flushed at once.
        std::lock_guard lock(g_write_mutex);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    };
    // Returns false if a logger was already installed; the one built here is then discarded.
    return install(std::make_unique<Logger>(std::move(filter), sink));
}

bool enabled(Level level, std::string_view target) {
    const Logger* l = global();
    return l && l->enabled(level, target);
}

void emit(Level level, std::string_view target, std::string_view message, std::vector<Field> fields) {
    const Logger* l = global();
    // The check comes before the Event is built, so a disabled event costs only this test.
    if (!l || !l->enabled(level, target)) return;
    l->write(Event{level, target, message, std::move(fields)});
}

}  // namespace qorvel::log
