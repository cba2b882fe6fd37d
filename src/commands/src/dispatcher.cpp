#include "qorvel/commands/dispatcher.h"

#include <chrono>
#include <cstdio>

#include "command_list.h"
#include "command_table.h"
#include "qorvel/core/log.h"

namespace qorvel::commands {

namespace {

constexpr char kTarget[] = "qorvel::commands";

// Start of the command being dispatched or answered (on the event-loop
// thread); its time up to the reply goes to the debug log.
table::BodyClock g_clock;

}  // namespace

namespace table {

namespace {
#define QORVEL_COMMAND_SHAPE(name, keys, R, params, body) \
    command<R params>(#name, KeyList{QORVEL_COMMAND_UNPAREN keys}),
constexpr Entry kEntries[] = {QORVEL_COMMANDS(QORVEL_COMMAND_SHAPE)};
#undef QORVEL_COMMAND_SHAPE
}  // namespace

std::span<const Entry> entries() { return kEntries; }

BodyClock body_clock() { return g_clock; }
void resume_body_clock(const BodyClock& clock) { g_clock = clock; }

void log_body_time() {
    if (!log::enabled(log::Level::Debug, kTarget)) return;
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g_clock.start).count();
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ms);
    log::emit(log::Level::Debug, kTarget, "command " + std::string(g_clock.name) + " took " + text + " ms",
              {{"ms", ms}});
}

// Replies with the value's JSON text, written once; a value that does not
// serialise (invalid UTF-8 in a text) becomes a failure with the writer's text.
void reply_value(fw::ReplySlot& reply, const Json& value) {
    std::string text;
    try {
        text = value.dump();
    } catch (const Json::exception& e) {
        reply.reject(e.what());
        return;
    }
    log_body_time();
    reply.resolve_json(std::move(text));
}

void reply_optional_text(fw::ReplySlot& reply, const std::optional<std::string>& v) {
    reply_value(reply, v ? Json(*v) : Json(nullptr));
}

void run_entry(std::size_t index, fw::CommandCall& call, std::span<const ErasedBody> bodies) {
    const Entry& e = kEntries[index];
    g_clock = {e.name, std::chrono::steady_clock::now()};
    e.run(e, call, bodies[index], nullptr);
}

}  // namespace table

std::optional<Command> match_command(std::string_view name) noexcept {
    for (std::size_t i = 0; i < std::size(table::kEntries); ++i)
        if (table::kEntries[i].name == name) return static_cast<Command>(i);
    return std::nullopt;
}

bool dispatch(fw::CommandCall& call, CommandBodies& bodies) {
    const auto cmd = match_command(call.name);
    if (!cmd) return false;
    const table::Entry& e = table::kEntries[static_cast<std::size_t>(*cmd)];
    g_clock = {e.name, std::chrono::steady_clock::now()};
    e.run(e, call, nullptr, &bodies);
    return true;
}

}  // namespace qorvel::commands
