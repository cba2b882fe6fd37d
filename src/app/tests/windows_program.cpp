// The Windows program settings of qorvel.exe, read back from a program that
// gets the same ones (qorvel_windows_program).
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// Reads back the built executable's Windows settings: the PE header's subsystem, the icon group
// resource with ID 32512, the version record's numbers and strings, and the manifest resource.
// Each test takes its data from the running module through the Win32 resource and version APIs.
// own_path returns this module's path, truncated at MAX_PATH characters. resource_text returns a
// resource's bytes from the current module, or an empty string when the resource is absent.
std::wstring own_path() {
    wchar_t buf[MAX_PATH];
    return std::wstring(buf, GetModuleFileNameW(nullptr, buf, MAX_PATH));
}

std::string resource_text(LPCWSTR name, LPCWSTR type) {
    HRSRC r = FindResourceW(nullptr, name, type);
    if (!r) return {};
    HGLOBAL g = LoadResource(nullptr, r);
    return std::string(static_cast<const char*>(LockResource(g)), SizeofResource(nullptr, r));
}

}  // namespace

TEST(WindowsProgram, WindowedNotConsole) {
    auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // e_lfanew is the offset of the NT headers from the image base, so the loaded image is read
    // directly rather than the file.
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

TEST(WindowsProgram, IconGroup32512) {
    const std::string group = resource_text(MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    // The group data starts with three 16-bit fields (reserved, type and count), so at least 6
    // bytes are needed, and byte 4 is the low byte of the image count.
    ASSERT_GE(group.size(), 6u);
    EXPECT_GE(static_cast<unsigned char>(group[4]), 2u);  // images in the group
    HICON icon =
        static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512), IMAGE_ICON, 32, 32, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    // GetIconInfo creates the color and mask bitmaps, so both are deleted along with the icon.
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bm{};
    GetObjectW(info.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 32);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
}

TEST(WindowsProgram, VersionRecord) {
    const std::wstring self = own_path();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(self.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::string data(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(self.c_str(), 0, size, data.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
    const std::string version = QORVEL_VERSION;
    // Only three parts are compared: major and minor come from the MS word, and the third part
    // from the LS word's high half. The fourth part is not checked.
    const std::string quad = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                             std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                             std::to_string(HIWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(quad, version);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));
    const std::pair<const wchar_t*, std::wstring> strings[] = {
        {L"ProductName", L"Qorvel"},
        {L"FileDescription", L"Qorvel desktop client"},
        {L"ProductVersion", std::wstring(version.begin(), version.end())},
        {L"FileVersion", std::wstring(version.begin(), version.end())},
        {L"OriginalFilename", L"qorvel.exe"},
    };
    for (const auto& [key, want] : strings) {
        wchar_t* value = nullptr;
        // 040904b0 selects the string table for US English with the Unicode code page.
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + key;
        ASSERT_TRUE(VerQueryValueW(data.data(), path.c_str(), reinterpret_cast<void**>(&value), &len)) << path.size();
        EXPECT_EQ(std::wstring(value), want);
    }
}

TEST(WindowsProgram, CommonControlsManifest) {
    const std::string manifest = resource_text(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_FALSE(manifest.empty());
    // Checks the dependency on version 6 of the common controls, and that the program runs with
    // its invoker's rights without asking for elevation.
    EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
}
