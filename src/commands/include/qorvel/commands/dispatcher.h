#pragma once
// The program's own commands: name matching, argument reading, replies. The
// commands themselves are the entries of one table (src/command_table.cpp):
// a name, the keys of its arguments and its body.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qorvel/core/json.h"
#include "qorvel/core/result.h"
#include "qorvel/framework/command.h"

namespace qorvel::commands {

// A command of the table, by its position there.
enum class Command : uint8_t {};

// Exact, case-sensitive match of a whole name; no allocation.
std::optional<Command> match_command(std::string_view name) noexcept;

// Stands in for the body of every command (tests): gets the command's name
// and its arguments as read, in the table's order (an absent optional one is
// null); returns the body's value (null for a command without one) or its
// error. Replies take the same path as with the real bodies.
class CommandBodies {
public:
    virtual ~CommandBodies() = default;
    virtual Result<Json> run(std::string_view name, const Json& args) = 0;
};

// Reads the arguments, runs the body and replies. Returns false without
// replying for an unknown name.
bool dispatch(fw::CommandCall& call);
bool dispatch(fw::CommandCall& call, CommandBodies& bodies);

// The handler installed on the framework: dispatch() with the real bodies.
bool invoke_handler(fw::CommandCall& call);

}  // namespace qorvel::commands

namespace qorvel {
using commands::invoke_handler;
}
