/*
 * Reads named text and boolean arguments out of a command payload. Every reader goes through
 * lookup, then tells apart a failed lookup, an absent key, a null value and a wrong type. Every
 * error becomes "invalid args `key` for command `name`: cause" via arg_error. Required readers
 * report an absent key as missing. Optional readers give an empty optional for an absent key or
 * null.
 */
#include "qorvel/commands/args.h"

#include "qorvel/core/limits.h"

namespace qorvel::commands {
namespace {

std::string arg_error(std::string_view command, std::string_view key, const std::string& cause) {
    std::string s = "invalid args `";
    s.append(key).append("` for command `").append(command).append("`: ").append(cause);
    return s;
}

// The value under key, nullptr when absent; an error for a bytes body.
Result<const Json*> lookup(const fw::Payload& p, std::string_view command, std::string_view key) {
    // A bytes payload has no keys at all, so every read fails with an error instead of reporting
    // the key as missing.
    if (std::holds_alternative<fw::RawBytes>(p)) {
        std::string cause = "command ";
        cause.append(command)
            .append(" expected a value for key ")
            .append(key)
            .append(" but the IPC call used a bytes payload");
        return err(arg_error(command, key, cause));
    }
    const Json& obj = std::get<Json>(p);
    // A JSON body that is not an object looks the same as a missing key, so required readers
    // report "missing required key".
    if (!obj.is_object()) return static_cast<const Json*>(nullptr);
    auto it = obj.find(key);
    if (it == obj.end()) return static_cast<const Json*>(nullptr);
    return &*it;
}

Error missing(std::string_view command, std::string_view key) {
    std::string cause = "command ";
    cause.append(command).append(" missing required key ").append(key);
    return err(arg_error(command, key, cause));
}

Error wrong_type(std::string_view command, std::string_view key, const Json& v, const char* wanted) {
    return err(arg_error(command, key, "invalid type: " + describe_json_value(v) + ", expected " + wanted));
}

}  // namespace

std::string describe_json_value(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer `" + v.dump() + "`";
        case Json::value_t::number_float: {
            std::string n = v.dump();
            // A float whose dump has no point or exponent, e.g. "3", is shown as "3.0" so it
            // cannot be mistaken for an integer.
            if (n.find_first_of(".eE") == std::string::npos) n += ".0";
            return "floating point `" + n + "`";
        }
        case Json::value_t::string:
            // The string is passed through limits::shorten and then written as JSON text, so it
            // appears quoted and escaped.
            return "string " + json_text(Json(limits::shorten(v.get_ref<const std::string&>())));
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "unexpected value";
    }
}

Result<std::string> read_required_text(const fw::Payload& p, std::string_view command, std::string_view key) {
    auto v = lookup(p, command, key);
    // A lookup error, such as a bytes payload, is passed on unchanged.
    if (!v) return err(v.error());
    if (!*v) return missing(command, key);
    // A present null is not treated as missing; it reaches this check and reads "invalid type:
    // null, expected a string".
    if (!(*v)->is_string()) return wrong_type(command, key, **v, "a string");
    return (*v)->get<std::string>();
}

Result<std::optional<std::string>> read_optional_text(const fw::Payload& p, std::string_view command,
                                                      std::string_view key) {
    auto v = lookup(p, command, key);
    if (!v) return err(v.error());
    // Absent and null both give an empty optional; any other non-string value is still an error.
    if (!*v || (*v)->is_null()) return std::optional<std::string>{};
    if (!(*v)->is_string()) return wrong_type(command, key, **v, "a string");
    return std::optional<std::string>((*v)->get<std::string>());
}

Result<bool> read_required_flag(const fw::Payload& p, std::string_view command, std::string_view key) {
    auto v = lookup(p, command, key);
    if (!v) return err(v.error());
    if (!*v) return missing(command, key);
    if (!(*v)->is_boolean()) return wrong_type(command, key, **v, "a boolean");
    return (*v)->get<bool>();
}

Result<std::optional<bool>> read_optional_flag(const fw::Payload& p, std::string_view command, std::string_view key) {
    auto v = lookup(p, command, key);
    if (!v) return err(v.error());
    // Same rules as read_optional_text, with booleans in place of strings.
    if (!*v || (*v)->is_null()) return std::optional<bool>{};
    if (!(*v)->is_boolean()) return wrong_type(command, key, **v, "a boolean");
    return std::optional<bool>((*v)->get<bool>());
}

}  // namespace qorvel::commands
