#pragma once
// The Windows build's traits; included by qorvel/platform/os.h only.

namespace qorvel::platform {

inline constexpr OsTraits kOs{
    .name = "windows",
    .executable_suffix = ".exe",
    .launch_args_from_system = true,
    .sha256_with_certutil = true,
    .process_perf_with_powershell = true,
};

}  // namespace qorvel::platform
