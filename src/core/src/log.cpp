#include "qorvel/core/log.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>

namespace qorvel::log {

const char* level_name(Level level) {
    switch (level) {
        case Level::Trace: return "TRACE";
        case Level::Debug: return "DEBUG";
        case Level::Info: return "INFO";
        case Level::Warn: return "WARN";
        case Level::Error: return "ERROR";
    }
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
    return rest.substr(0, 2) == "::" || rest.front() == '.';
}

}  // namespace

std::optional<Filter> Filter::parse(std::string_view text) {
    Filter f;
    text = trim(text);
    if (text.empty()) return std::nullopt;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        std::string_view part = trim(text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
        pos = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
        if (part.empty()) continue;  // "info," is accepted
        size_t eq = part.find('=');
        Directive d;
        if (eq == std::string_view::npos) {
            if (auto t = parse_threshold(part)) {
                d.threshold = *t;
            } else if (valid_target(part)) {
                d.target = std::string(part);  // a bare target enables everything for it
                d.threshold = Threshold::Trace;
            } else {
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
    std::stable_sort(f.directives_.begin(), f.directives_.end(),
                     [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
    return f;
}

Filter Filter::from_env_value(const char* value) {
    if (value) {
        if (auto f = parse(value)) return *f;
    }
    return *parse("info");
}

bool Filter::enabled(Level level, std::string_view target) const {
    for (const auto& d : directives_) {
        if (target_matches(d.target, target))
            return d.threshold != Threshold::Off && static_cast<int>(level) >= static_cast<int>(d.threshold);
    }
    return false;
}

std::optional<Level> Filter::max_level() const {
    std::optional<Level> most;
    for (const auto& d : directives_) {
        if (d.threshold == Threshold::Off) continue;
        auto l = static_cast<Level>(static_cast<int>(d.threshold));
        if (!most || static_cast<int>(l) < static_cast<int>(*most)) most = l;
    }
    return most;
}

std::string format_timestamp(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    auto us = duration_cast<microseconds>(t.time_since_epoch()).count();
    auto secs = us / 1'000'000;
    auto frac = us % 1'000'000;
    if (frac < 0) {
        frac += 1'000'000;
        secs -= 1;
    }
    std::time_t tt = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    long long year = static_cast<long long>(tm.tm_year) + 1900;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%04lld-%02d-%02dT%02d:%02d:%02d.%06lldZ", year > 9999 ? "+" : "", year,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(frac));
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
    return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void Logger::write(const Event& e) const {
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
    if (!g_logger.compare_exchange_strong(expected, raw)) return false;
    logger.release();  // lives for the process
    return true;
}

const Logger* global() { return g_logger.load(std::memory_order_acquire); }

bool init_logging() {
    Filter filter = Filter::from_env_value(std::getenv(kFilterEnv));
    auto sink = [](std::string_view line) {
        std::lock_guard lock(g_write_mutex);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    };
    return install(std::make_unique<Logger>(std::move(filter), sink));
}

bool enabled(Level level, std::string_view target) {
    const Logger* l = global();
    return l && l->enabled(level, target);
}

void emit(Level level, std::string_view target, std::string_view message, std::vector<Field> fields) {
    const Logger* l = global();
    if (!l || !l->enabled(level, target)) return;
    l->write(Event{level, target, message, std::move(fields)});
}

}  // namespace qorvel::log
