#pragma once
// Structured logging: one JSON object per line on standard output.
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qorvel/core/json.h"

namespace qorvel::log {

enum class Level { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

const char* level_name(Level level);

// Level threshold of a directive; Off lets nothing through.
enum class Threshold { Trace = 0, Debug, Info, Warn, Error, Off };

struct Directive {
    std::string target;  // empty: every target
    Threshold threshold = Threshold::Info;
};

// A directive list ("info", "qorvel_lib=info,warn", ...).
class Filter {
public:
    // The whole text parses, or nothing is returned.
    static std::optional<Filter> parse(std::string_view text);
    // From the environment value; unset, blank or unparsable gives "info".
    static Filter from_env_value(const char* value);

    bool enabled(Level level, std::string_view target) const;
    // Most verbose level any directive can let through, or nullopt for none.
    std::optional<Level> max_level() const;

    const std::vector<Directive>& directives() const { return directives_; }

private:
    std::vector<Directive> directives_;  // most specific (longest target) first
};

struct Field {
    std::string name;
    Json value;
};

struct Event {
    Level level = Level::Info;
    std::string_view target;
    std::string_view message;
    std::vector<Field> fields;
};

// "2026-12-15T07:53:32.123456Z"
std::string format_timestamp(std::chrono::system_clock::time_point t);
// The line without its line feed.
std::string format_line(const Event& e, std::chrono::system_clock::time_point t);

using Sink = std::function<void(std::string_view line)>;  // gets the line with '\n'

class Logger {
public:
    Logger(Filter filter, Sink sink) : filter_(std::move(filter)), sink_(std::move(sink)) {}
    bool enabled(Level level, std::string_view target) const { return filter_.enabled(level, target); }
    void write(const Event& e) const;
    const Filter& filter() const { return filter_; }

private:
    Filter filter_;
    Sink sink_;
};

// Name of the environment variable that holds the filter.
inline constexpr char kFilterEnv[] = "QORVEL_LOG";

// Installs the process-wide logger writing to standard output. Returns false
// (and changes nothing) when one is already installed.
bool init_logging();
bool install(std::unique_ptr<Logger> logger);
const Logger* global();

bool enabled(Level level, std::string_view target);
void emit(Level level, std::string_view target, std::string_view message, std::vector<Field> fields = {});

inline void info(std::string_view target, std::string_view message) { emit(Level::Info, target, message); }
inline void warn(std::string_view target, std::string_view message) { emit(Level::Warn, target, message); }
inline void debug(std::string_view target, std::string_view message) { emit(Level::Debug, target, message); }
inline void error(std::string_view target, std::string_view message) { emit(Level::Error, target, message); }

}  // namespace qorvel::log
