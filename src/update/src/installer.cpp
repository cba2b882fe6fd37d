/*
 * Builds the InstallerSystem for this platform and runs the injected install steps with it.
 * default_system supplies the private temp folder and the built-in trusted origins. It also
 * supplies a process runner that takes tools from the system folder, with a 150 s timeout and the
 * stop flag, and the platform's hash method. Finally it adds a launcher that makes the file
 * executable before a detached start, and the caller's quit.
 */
#include "qorvel/update/installer.h"

#include <system_error>
#include <utility>

#include <qorvel/deploy.h>

#include "qorvel/platform/files.h"
#include "qorvel/platform/folders.h"
#include "qorvel/platform/os.h"
#include "qorvel/platform/process.h"
#include "qorvel/update/update_steps.h"

namespace fs = std::filesystem;

namespace qorvel::update {
namespace {

// curl gives up after 120 s; this only guards against a hung child.
constexpr std::chrono::seconds kToolTimeout{150};

Status launch_installer(const fs::path& installer) {
    // A file that cannot be made executable is not launched, and the failing Status is returned
    // unchanged.
    if (auto s = platform::make_user_executable(installer); !s) return s;
    return platform::spawn_detached(platform::path_arg(installer), {});
}

}  // namespace

InstallerSystem default_system(std::function<void()> quit, const std::atomic<bool>* stop) {
    InstallerSystem sys;
    sys.temp_dir = [] { return platform::private_temp_dir(); };
    sys.trusted_origins = parse_origins(deploy::kTrustedUpdateOrigins);
    // curl.exe and certutil.exe of the system folder, never a namesake elsewhere.
    sys.run = [stop](const std::string& program, const std::vector<std::string>& args) {
        return platform::run_process(platform::system_program(program), args, std::chrono::milliseconds(kToolTimeout),
                                     stop);
    };
    if (stop) sys.stopping = [stop] { return stop->load(); };
    // The hasher captures a copy of the runner, so certutil runs under the same timeout and stop
    // flag as curl.
    if (platform::kOs.sha256_with_certutil)
        sys.sha256 = [run = sys.run](const fs::path& p) { return certutil_sha256(run, platform::path_arg(p)); };
    else
        sys.sha256 = [](const fs::path& p) { return file_sha256(p); };
    sys.launch = launch_installer;
    sys.quit = std::move(quit);
    return sys;
}

Status install_update(const std::string& download_url, const std::optional<std::string>& expected_sha256,
                      std::function<void()> quit, const std::atomic<bool>* stop) {
    // A fresh system is built for each call, and quit is moved into it.
    return install_update_with(default_system(std::move(quit), stop), download_url, expected_sha256);
}

}  // namespace qorvel::update
