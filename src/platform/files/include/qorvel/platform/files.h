#pragma once
// Files by path, the same way on every system: wide names on Windows,
// close-on-exec descriptors on Linux.
#include <cstdio>
#include <filesystem>
#include <string>

#include "qorvel/core/result.h"

namespace qorvel::platform {

// The path as UTF-8 text; what has no UTF-8 form becomes U+FFFD.
std::string path_utf8(const std::filesystem::path& p);

// The path as a program argument for run_process and spawn_detached: the
// bytes of the name on Linux, its UTF-8 form on Windows.
std::string path_arg(const std::filesystem::path& p);

// std::fopen with a path of this system; mode as fopen's ("rb", "wbx").
// "x" creates exclusively through the system call (EEXIST for a taken name,
// which is left as it was) whatever the C runtime. nullptr with errno set on
// failure.
std::FILE* open_file(const std::filesystem::path& p, const char* mode);

// A new file (never an existing one) that only the user may read or write,
// open for writing. nullptr with errno set on failure.
std::FILE* create_private_file(const std::filesystem::path& p);

// Flushes the file's written data to the disk: 0, or the errno.
int sync_file(std::FILE* f);

// Makes the file executable by the user only (no-op where files carry no
// such bit).
Status make_user_executable(const std::filesystem::path& p);

}  // namespace qorvel::platform
