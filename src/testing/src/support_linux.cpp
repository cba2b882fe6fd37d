/*
 * Linux versions of the test platform hooks: environment access through the C library, native
 * paths taken as UTF-8 bytes, and HeldFile, which pins a file by bind-mounting it over itself
 * (read-only unless writable) inside a mount namespace private to the calling thread. Each thread
 * unshares only once and keeps the outcome. A HeldFile stores the reason text when a step fails,
 * and its destructor detaches the mount only when held() is true.
 */
#include "qorvel/testing/support.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace fs = std::filesystem;

namespace qorvel::testing {

std::optional<std::string> get_env(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

fs::path utf8_path(std::string_view utf8) { return fs::path(std::string(utf8)); }
std::string path_utf8(const fs::path& p) { return p.native(); }
unsigned long current_pid() { return static_cast<unsigned long>(::getpid()); }
bool runs_as_root() { return ::geteuid() == 0; }

namespace {
std::string failed(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A mount namespace of this thread whose mounts are its own (none reaches the
// system's), made once.
std::string own_mounts() {
    // The lambda runs once per thread; an empty string means the namespace is ready, and an error
    // text is returned unchanged to every later caller on that thread.
    thread_local std::string why = [] {
        // A process that is not root also needs a new user namespace, because creating a mount
        // namespace otherwise requires privilege.
        const int flags = CLONE_NEWNS | (::geteuid() == 0 ? 0 : CLONE_NEWUSER);
        if (::unshare(flags) != 0) return failed("unshare (a mount namespace)");
        // Recursive private propagation keeps the bind mounts made later from spreading back to
        // the namespace this thread came from.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return failed("mount --make-rprivate /");
        return std::string();
    }();
    return why;
}
}  // namespace

HeldFile::HeldFile(const fs::path& p, bool writable) : path_(p) {
    why_ = own_mounts();
    if (!why_.empty()) return;
    if (::mount(p.c_str(), p.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        why_ = failed("mount --bind");
        return;
    }
    // A bind mount is made read-only by a second remount call. If that fails, the writable bind is
    // detached so that no half-held file remains.
    if (!writable && ::mount(nullptr, p.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        why_ = failed("mount -o remount,bind,ro");
        ::umount2(p.c_str(), MNT_DETACH);
    }
}

HeldFile::~HeldFile() {
    if (held()) ::umount2(path_.c_str(), MNT_DETACH);
}

const SystemFacts& system_facts() {
    static const SystemFacts facts{
        .name = "linux",
        .file_modes = true,
        .folder_read_error = "Is a directory",
        .x11_desktop = true,
    };
    return facts;
}

}  // namespace qorvel::testing
