/*
 * Linux file helpers: paths are byte strings passed through unchanged, and every descriptor these
 * functions open carries close-on-exec.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "qorvel/platform/files.h"
#include "qorvel/text/unicode.h"

namespace fs = std::filesystem;

namespace qorvel::platform {

std::string path_utf8(const fs::path& p) { return text::utf8_lossy(p.native()); }

std::string path_arg(const fs::path& p) { return p.native(); }

std::FILE* open_file(const fs::path& p, const char* mode) {
    // glibc's "e" mode flag opens with O_CLOEXEC and its "x" flag with O_EXCL, so "wbx" becomes
    // "wbxe".
    return std::fopen(p.c_str(), (std::string(mode) + "e").c_str());
}

std::FILE* create_private_file(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    // The new file is removed again so the failure leaves nothing behind. errno is saved first
    // because close and unlink may change it.
    if (!f) {
        const int e = errno;
        ::close(fd);
        ::unlink(p.c_str());
        errno = e;
    }
    return f;
}

int sync_file(std::FILE* f) { return ::fsync(::fileno(f)) == 0 ? 0 : errno; }

Status make_user_executable(const fs::path& p) {
    if (::chmod(p.c_str(), S_IRWXU) != 0) return err(std::generic_category().message(errno));
    return {};
}

}  // namespace qorvel::platform
