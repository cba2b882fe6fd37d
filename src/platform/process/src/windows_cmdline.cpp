/*
 * Builds a Windows command line by quoting each argument so that the runtime's splitting gives it
 * back unchanged. The program and the arguments are joined with single spaces.
 */
#include "qorvel/platform/process.h"

namespace qorvel::platform {

std::string quote_windows_arg(std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // A run of n backslashes before a quote becomes 2n+1. For a\"b the output holds
            // a\\\"b.
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');  // so the closing quote stays a quote
    out += '"';
    return out;
}

std::string windows_command_line(std::string_view program, const std::vector<std::string>& args) {
    std::string line = quote_windows_arg(program);
    for (const auto& a : args) {
        line += ' ';
        line += quote_windows_arg(a);
    }
    return line;
}

}  // namespace qorvel::platform
