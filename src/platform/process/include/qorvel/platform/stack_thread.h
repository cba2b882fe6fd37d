#pragma once
// Runs one function on a new named thread with a given stack size and waits
// for it; fails with why the thread could not be created.
#include <cstddef>
#include <functional>
#include <string>

#include "qorvel/core/result.h"

namespace qorvel::platform {

Status run_on_stack_thread(const char* name, size_t stack_bytes, const std::function<void()>& fn);

}  // namespace qorvel::platform
