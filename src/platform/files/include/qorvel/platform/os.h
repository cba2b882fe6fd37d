#pragma once
// What differs between the operating systems this program is built for, as
// data: code outside the platform layer asks these instead of testing macros.

namespace qorvel::platform {

struct OsTraits {
    const char* name;               // "windows" or "linux"
    const char* executable_suffix;  // ".exe" or ""
    // main()'s argv is in the ANSI code page: the launch arguments are read
    // from the wide command line instead.
    bool launch_args_from_system;
    // File digests come from certutil rather than from the program itself.
    bool sha256_with_certutil;
    // The process tree's memory comes from a PowerShell query rather than /proc.
    bool process_perf_with_powershell;
};

#ifdef _WIN32
inline constexpr OsTraits kOs{"windows", ".exe", true, true, true};
#else
inline constexpr OsTraits kOs{"linux", "", false, false, false};
#endif

}  // namespace qorvel::platform
