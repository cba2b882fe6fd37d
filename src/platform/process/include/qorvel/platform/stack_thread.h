#pragma once
// Runs one function on a new named thread with a given stack size and waits
// for it: the caller gets the function's result, or why the thread could not
// be created.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "qorvel/core/result.h"

namespace qorvel::platform {

Status run_on_stack_thread(const char* name, size_t stack_bytes, const std::function<void()>& fn);

template <typename T>
Result<T> call_on_stack_thread(const char* name, size_t stack_bytes, const std::function<T()>& fn) {
    std::optional<T> out;
    Status s = run_on_stack_thread(name, stack_bytes, [&] { out.emplace(fn()); });
    if (!s) return err(s.error());
    return std::move(*out);
}

}  // namespace qorvel::platform
