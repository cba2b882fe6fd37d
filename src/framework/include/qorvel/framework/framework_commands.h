#pragma once
// The framework's own commands ("plugin:<module>|<command>"), one table
// entry each. The bridge runs them once the ACL has granted the command to
// the calling window; a granted command without an entry is answered
// "plugin:<module>|<command> is not supported on this platform".
#include <span>
#include <string>
#include <string_view>

#include "qorvel/core/json.h"
#include "qorvel/core/result.h"
#include "qorvel/framework/bridge.h"
#include "qorvel/framework/host.h"

namespace qorvel::fw {

struct FrameworkCall {
    FrameworkHost& host;
    std::string_view caller;  // the calling window's label
    std::string_view module;
    std::string_view command;
    const Json& args;  // an object; {} when the call carried none
    ReplyText reply;   // once, now or later
    // The window a window command addresses: the argument "label", else the
    // caller. Set before an entry with `on_window` runs.
    std::string target;
};

struct FrameworkCommand {
    std::string_view module;
    std::string_view command;
    // One of the three: answered at once; answered at once about the
    // addressed window (which must exist); answered when a service has.
    Result<Json> (*now)(FrameworkCall&) = nullptr;
    Result<Json> (*on_window)(FrameworkCall&, HostWindow&) = nullptr;
    void (*later)(FrameworkCall&) = nullptr;
};

std::span<const FrameworkCommand> framework_commands();

// Runs the entry of call.module and call.command and replies.
void run_framework_command(FrameworkCall& call);

}  // namespace qorvel::fw
