#pragma once
// How an entry of the command list (command_list.h) becomes a command: the
// body's parameter types choose the argument readers, its return type the
// reply.
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "qorvel/commands/args.h"
#include "qorvel/commands/dispatcher.h"

namespace qorvel::commands::table {

inline constexpr std::size_t kMaxKeys = 2;

using App = fw::AppHandle;
using ErasedBody = void (*)();

struct Entry {
    std::string_view name;
    std::array<std::string_view, kMaxKeys> keys;
    // Reads the arguments, then runs `body` (of the entry's own type) or asks
    // the stand-in, and replies.
    void (*run)(const Entry& self, fw::CommandCall& call, ErasedBody body, CommandBodies* stand_in);
};

// Every command, in the list's order.
std::span<const Entry> entries();

// Runs a known command with the real bodies, indexed as entries().
void run_entry(std::size_t index, fw::CommandCall& call, std::span<const ErasedBody> bodies);

// ---- Arguments: std::string (required text), std::optional<std::string>,
// bool (required flag), std::optional<bool>.

template <typename T>
struct Arg;

template <>
struct Arg<std::string> {
    static Result<std::string> read(const fw::Payload& p, std::string_view c, std::string_view k) {
        return read_required_text(p, c, k);
    }
    static Json json(const std::string& v) { return v; }
};

template <>
struct Arg<std::optional<std::string>> {
    static Result<std::optional<std::string>> read(const fw::Payload& p, std::string_view c, std::string_view k) {
        return read_optional_text(p, c, k);
    }
    static Json json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
};

template <>
struct Arg<bool> {
    static Result<bool> read(const fw::Payload& p, std::string_view c, std::string_view k) {
        return read_required_flag(p, c, k);
    }
    static Json json(bool v) { return v; }
};

template <>
struct Arg<std::optional<bool>> {
    static Result<std::optional<bool>> read(const fw::Payload& p, std::string_view c, std::string_view k) {
        return read_optional_flag(p, c, k);
    }
    static Json json(std::optional<bool> v) { return v ? Json(*v) : Json(nullptr); }
};

// ---- Replies.

// The command's name and start, for its time up to the reply.
struct BodyClock {
    std::string_view name;  // the entry's own
    std::chrono::steady_clock::time_point start;
};
BodyClock body_clock();
// Before a later reply: its time is counted from its own start.
void resume_body_clock(const BodyClock& clock);
// The command's time up to its reply, in the debug log.
void log_body_time();
// Replies with the value's JSON text; a value that does not serialise
// (invalid UTF-8 in a text) becomes a failure with the writer's text.
void reply_value(fw::ReplySlot& reply, const Json& value);
void reply_optional_text(fw::ReplySlot& reply, const std::optional<std::string>& v);

template <typename R>
struct Reply;

template <>
struct Reply<Status> {
    static void send(fw::ReplySlot& r, const Status& s) {
        log_body_time();
        if (s)
            r.resolve(nullptr);
        else
            r.reject(s.error());
    }
    static Status from(const Result<Json>& v) { return v ? Status{} : Status(err(v.error())); }
};

template <>
struct Reply<Json> {
    static void send(fw::ReplySlot& r, const Json& v) { reply_value(r, v); }
    static Json from(const Result<Json>& v) { return v ? *v : Json(nullptr); }
};

template <>
struct Reply<std::optional<std::string>> {
    static void send(fw::ReplySlot& r, const std::optional<std::string>& v) { reply_optional_text(r, v); }
    static std::optional<std::string> from(const Result<Json>& v) {
        if (!v || !v->is_string()) return std::nullopt;
        return v->get<std::string>();
    }
};

template <typename T>
struct Reply<Result<T>> {
    static void send(fw::ReplySlot& r, Result<T>&& v) {
        if (!v) return r.reject(v.error());
        if constexpr (std::is_same_v<T, std::optional<std::string>>) {
            reply_optional_text(r, *v);
        } else if constexpr (std::is_same_v<T, JsonText>) {
            log_body_time();
            r.resolve_json(std::move(v->text));
        } else {
            reply_value(r, Json(std::move(*v)));
        }
    }
    static Result<T> from(const Result<Json>& v) {
        if (!v) return err(v.error());
        if constexpr (std::is_same_v<T, Json>)
            return *v;
        else if constexpr (std::is_same_v<T, JsonText>)
            return JsonText{v->dump()};
        else if constexpr (std::is_same_v<T, std::optional<std::string>>)
            return Reply<std::optional<std::string>>::from(v);
        else
            return v->get<T>();
    }
};

// A body that answers later (an OS service that may keep the UI thread
// waiting): `start` begins the work and gets the function that replies, to be
// called once, on the UI thread.
template <typename R>
struct Later {
    std::function<void(std::function<void(R)>)> start;
};

template <typename R>
struct Reply<Later<R>> {
    static void send(fw::ReplySlot& r, Later<R>&& later) {
        auto slot = std::make_shared<fw::ReplySlot>(r.take());
        later.start([slot, clock = body_clock()](R v) {
            resume_body_clock(clock);
            Reply<R>::send(*slot, std::move(v));
        });
    }
    static Later<R> from(const Result<Json>& v) {
        return {[value = Reply<R>::from(v)](std::function<void(R)> done) { done(value); }};
    }
};

// ---- The entry of one command.

template <typename R, typename... A, std::size_t... I>
void run_with(const Entry& self, fw::CommandCall& call, ErasedBody erased, CommandBodies* stand_in,
              std::index_sequence<I...>) {
    std::tuple<std::optional<std::decay_t<A>>...> read;
    std::string error;
    // In the table's order; the first argument that cannot be read is the reply.
    const bool ok = ([&] {
        auto v = Arg<std::decay_t<A>>::read(call.payload, call.name, self.keys[I]);
        if (!v) {
            error = v.error();
            return false;
        }
        std::get<I>(read).emplace(std::move(*v));
        return true;
    }() && ...);
    if (!ok) return call.reply.reject(error);
    if (stand_in) {
        Json args = Json::array();
        (args.push_back(Arg<std::decay_t<A>>::json(*std::get<I>(read))), ...);
        return Reply<R>::send(call.reply, Reply<R>::from(stand_in->run(call.name, args)));
    }
    const auto body = reinterpret_cast<R (*)(App&, A...)>(erased);
    Reply<R>::send(call.reply, body(call.app, *std::get<I>(read)...));
}

template <typename Signature>
struct Shape;

template <typename R, typename... A>
struct Shape<R(App&, A...)> {
    static constexpr std::size_t keys = sizeof...(A);
    static void run(const Entry& self, fw::CommandCall& call, ErasedBody body, CommandBodies* stand_in) {
        run_with<R, A...>(self, call, body, stand_in, std::index_sequence_for<A...>{});
    }
};

// The keys of a command's arguments, in order.
struct KeyList {
    std::array<std::string_view, kMaxKeys> names{};
    std::size_t count = 0;
    constexpr KeyList() = default;
    template <typename... S>
    constexpr KeyList(S... s) : names{std::string_view(s)...}, count(sizeof...(S)) {
        static_assert(sizeof...(S) <= kMaxKeys, "raise kMaxKeys");
    }
};

// The entry of a command whose body has this signature and reads its
// arguments under `keys`, in that order (none: whatever the call carries is
// ignored).
template <typename Signature>
constexpr Entry command(std::string_view name, KeyList keys) {
    if (keys.count != Shape<Signature>::keys) throw "one key per argument of the body";
    return Entry{name, keys.names, &Shape<Signature>::run};
}

#define QORVEL_COMMAND_UNPAREN(...) __VA_ARGS__

}  // namespace qorvel::commands::table
