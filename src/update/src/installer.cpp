#include "qorvel/update/installer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <qorvel/deploy.h>

#include "qorvel/platform/folders.h"
#include "qorvel/platform/process.h"
#include "qorvel/session/unicode.h"
#include "qorvel/update/update_steps.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace qorvel::update {
namespace {

// curl gives up after 120 s; this only guards against a hung child.
constexpr std::chrono::seconds kToolTimeout{150};

std::string utf8_path(const fs::path& p) {
#ifdef _WIN32
    return text::utf8_lossy(reinterpret_cast<const char*>(p.u8string().c_str()));
#else
    return p.string();
#endif
}

Status launch_installer(const fs::path& installer) {
#ifndef _WIN32
    // Executable for the user only.
    if (::chmod(installer.c_str(), S_IRWXU) != 0) return err(std::generic_category().message(errno));
#endif
    return platform::spawn_detached(utf8_path(installer), {});
}

[[noreturn]] void exit_now() {
    std::fflush(stdout);
    std::fflush(stderr);
    // No static destructors: the event loop still runs on the main thread.
    std::_Exit(0);
}

}  // namespace

InstallerSystem default_system() {
    InstallerSystem sys;
    sys.temp_dir = [] { return platform::private_temp_dir(); };
    sys.trusted_origins = parse_origins(deploy::kTrustedUpdateOrigins);
    // curl.exe and certutil.exe of the system folder, never a namesake elsewhere.
    sys.run = [](const std::string& program, const std::vector<std::string>& args) {
        return platform::run_process(platform::system_program(program), args,
                                     std::chrono::milliseconds(kToolTimeout));
    };
#ifdef _WIN32
    sys.sha256 = [run = sys.run](const fs::path& p) { return certutil_sha256(run, utf8_path(p)); };
#else
    sys.sha256 = [](const fs::path& p) { return file_sha256(p); };
#endif
    sys.launch = launch_installer;
    sys.exit_process = exit_now;
    return sys;
}

Status install_update(const std::string& download_url, const std::optional<std::string>& expected_sha256) {
    return install_update_with(default_system(), download_url, expected_sha256);
}

}  // namespace qorvel::update
