#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "qorvel/platform/files.h"
#include "qorvel/sys/win_text.h"

namespace fs = std::filesystem;

namespace qorvel::platform {
namespace {

int errno_of(DWORD e) {
    switch (e) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        default:
            return EIO;
    }
}

// Exclusive creation by the system call itself: the C runtime mingw links
// (msvcrt) ignores fopen's "x" and would truncate an existing file.
std::FILE* create_new(const fs::path& p) {
    HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        // A folder of that name answers "access denied"; the name is taken all the same.
        errno = GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES ? EEXIST : errno_of(e);
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        DeleteFileW(p.c_str());
        errno = EIO;
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, "wb");
    if (!f) {
        const int e = errno;
        _close(fd);
        DeleteFileW(p.c_str());
        errno = e;
    }
    return f;
}

}  // namespace

std::string path_utf8(const fs::path& p) { return sys::narrow(p.native()); }  // unpaired surrogates become U+FFFD

std::string path_arg(const fs::path& p) { return path_utf8(p); }

std::FILE* open_file(const fs::path& p, const char* mode) {
    if (std::strchr(mode, 'w') && std::strchr(mode, 'x') && !std::strchr(mode, '+')) return create_new(p);
    std::wstring wide_mode;
    for (const char* c = mode; *c; ++c) wide_mode.push_back(static_cast<wchar_t>(*c));
    return _wfopen(p.c_str(), wide_mode.c_str());
}

// The user's profile folders are private to the user already; the new file
// inherits their access list.
std::FILE* create_private_file(const fs::path& p) { return create_new(p); }

int sync_file(std::FILE* f) {
    if (std::fflush(f) != 0) return errno ? errno : EIO;
    return _commit(_fileno(f)) == 0 ? 0 : (errno ? errno : EIO);
}

Status make_user_executable(const fs::path&) { return {}; }

}  // namespace qorvel::platform
