#pragma once
// The Linux build's traits; included by qorvel/platform/os.h only.

namespace qorvel::platform {

inline constexpr OsTraits kOs{
    .name = "linux",
    .executable_suffix = "",
    .launch_args_from_system = false,
    .sha256_with_certutil = false,
    .process_perf_with_powershell = false,
};

}  // namespace qorvel::platform
