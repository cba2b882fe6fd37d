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

}  // namespace qorvel::platform

// kOs, the traits of the system this is built for: the build puts the folder
// of that system on the include path.
#include "qorvel/platform/os_this.h"
