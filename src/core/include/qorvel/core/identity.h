/*
 * Fixed identity strings for the program: its name, build version, bundle identifier, organization
 * domain, web profile storage name, and window and tray titles, plus a package record. Compilation
 * stops unless the build defines QORVEL_VERSION.
 */
#pragma once
// Who the program is.
namespace qorvel::identity {
inline constexpr char kProductName[] = "Qorvel";
#ifndef QORVEL_VERSION
#error "QORVEL_VERSION comes from the CMake project (link qorvel_core)"
#endif
inline constexpr char kVersion[] = QORVEL_VERSION;
inline constexpr char kIdentifier[] = "com.qorvel.desktop";
inline constexpr char kOrganizationDomain[] = "qorvel.com";
inline constexpr char kProfileName[] = "qorvel";  // storage name of the web profile
inline constexpr char kMainTitle[] = "قورفل — Qorvel";
inline constexpr char kTrayTooltip[] = "قورفل — Qorvel";

// Package metadata defaults; version refers to kVersion, so it always carries the value the build
// supplied.
struct PackageInfo {
    const char* name = "Qorvel";
    const char* version = kVersion;
    const char* authors = "Qorvel Team";
    const char* description = "Qorvel (قورفل) — Lightweight Windows Voice/Video Community App";
    const char* package_name = "qorvel";
};
}  // namespace qorvel::identity
