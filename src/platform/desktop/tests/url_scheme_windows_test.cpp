// register_url_scheme through the system's reg.exe into the real registry
// (of the test's Wine prefix, or the current user's on Windows), read back
// through the registry API.
#include <windows.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include "qorvel/platform/desktop.h"
#include "qorvel/sys/win_text.h"

using namespace qorvel::platform;
using namespace qorvel::sys;

namespace {

// Relative to HKEY_CURRENT_USER, which is where read_value opens it.
constexpr wchar_t kKey[] = L"Software\\Classes\\qorvel";

// Reads a REG_SZ value in two calls, first for its size in bytes and then for its data. A missing
// value or one of another type gives nullopt, and the trailing nulls counted in the size are
// trimmed.
std::optional<std::wstring> read_value(const std::wstring& subkey, const wchar_t* name) {
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, subkey.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring v(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, subkey.c_str(), name, RRF_RT_REG_SZ, nullptr, v.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    v.resize(size / sizeof(wchar_t));
    while (!v.empty() && v.back() == L'\0') v.pop_back();
    return v;
}

}  // namespace

TEST(UrlSchemeWindows, RegistersTheSchemeInTheRegistry) {
    // Spaces, non-ASCII names, percent text that looks like variables or %1, and the & and ^
    // characters must all reach the registry literally.
    const char* paths[] = {
        "C:\\Program Files\\Qorvel\\qorvel.exe",
        "C:\\Users\\ليلى\\AppData\\Local\\Programs\\قورفل\\qorvel.exe",
        "C:\\100% sure\\%1\\%PATH%\\qorvel.exe",
        "C:\\a & b ^ c\\qorvel.exe",
    };
    for (const char* path : paths) {
        // Each path starts from an empty key, so no value can be left over from the previous case.
        RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
        ASSERT_TRUE(register_url_scheme(widen(path)));
        EXPECT_EQ(read_value(kKey, nullptr), L"URL:Qorvel Protocol") << path;
        EXPECT_EQ(read_value(kKey, L"URL Protocol"), L"") << path;
        EXPECT_EQ(read_value(std::wstring(kKey) + L"\\shell\\open\\command", nullptr),
                  L"\"" + widen(path) + L"\" \"%1\"")
            << path;
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
}

TEST(AppUserModelId, SetForTheProcess) {
    ASSERT_TRUE(set_app_user_model_id());
    PWSTR id = nullptr;
    const HRESULT hr = GetCurrentProcessExplicitAppUserModelID(&id);
    // Wine answers E_NOTIMPL here, so the read-back is skipped there.
    if (hr == E_NOTIMPL) GTEST_SKIP() << "the system keeps no id (Wine)";
    ASSERT_TRUE(SUCCEEDED(hr));
    EXPECT_EQ(narrow(id), kDesktopEntryId);
    CoTaskMemFree(id);
}
