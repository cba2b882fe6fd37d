#include "qorvel/platform/desktop.h"
#include "qorvel/platform/process.h"
#include "qorvel/sys/win_text.h"

namespace qorvel::platform {

Status register_url_scheme(const std::filesystem::path& exe_path) {
    // reg.exe of the system folder, never a namesake in the current folder.
    const std::string reg = system_program("reg.exe");
    for (const auto& args : reg_exe_runs(sys::narrow(exe_path.native())))
        (void)run_process(reg, args, std::chrono::seconds(30));
    return {};
}

}  // namespace qorvel::platform
