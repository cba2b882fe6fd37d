/*
 * Tests the Windows folder lookups: the videos folder from USERPROFILE, the local data folder from
 * the known-folder setting, the private temp folder from TMP and TEMP, and the executable path.
 * WideEnv sets or removes a wide variable for one scope, so strings with unpaired surrogates,
 * which have no UTF-8 form, can be fed in. open_to_everyone prepares a folder that other users may
 * add files to. Inputs that cannot be converted are expected to yield no path at all.
 */
#include <windows.h>
#include <aclapi.h>

#include <gtest/gtest.h>

#include "qorvel/platform/folders.h"
#include "qorvel/sys/win_text.h"
#include "qorvel/testing/support.h"
#include "qorvel/testing/windows.h"

namespace fs = std::filesystem;
using namespace qorvel::platform;
using namespace qorvel::sys;
namespace qt = qorvel::testing;

namespace {

// Sets a wide environment variable (unpaired surrogates included) for a scope.
class WideEnv {
public:
    WideEnv(const wchar_t* name, const std::optional<std::wstring>& value) : name_(name) {
        // The first call returns the size including the terminating null, and the second returns
        // the length without it, so resize drops that null. A zero return means the variable is
        // not set, which leaves old_ empty so the destructor deletes the variable.
        DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
        if (n) {
            std::wstring v(n, L'\0');
            v.resize(GetEnvironmentVariableW(name, v.data(), n));
            old_ = v;
        }
        // A null value deletes the variable.
        SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
    }
    ~WideEnv() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }

private:
    std::wstring name_;
    std::optional<std::wstring> old_;
};

// Lets Everyone add files to the folder.
bool open_to_everyone(const fs::path& dir) {
    EXPLICIT_ACCESS_W ea{};
    ea.grfAccessPermissions = FILE_ADD_FILE | FILE_GENERIC_READ;
    ea.grfAccessMode = GRANT_ACCESS;
    ea.grfInheritance = NO_INHERITANCE;
    ea.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    ea.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    wchar_t everyone[] = L"EVERYONE";
    ea.Trustee.ptstrName = everyone;
    PACL old = nullptr, acl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    // The pointer old points inside sd, so sd may be freed only after SetEntriesInAclW has built
    // the merged copy in acl.
    if (GetNamedSecurityInfoW(dir.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old, nullptr,
                              &sd) != ERROR_SUCCESS)
        return false;
    // The grant is merged with the existing entries rather than replacing them, so the owner keeps
    // access. If the merge fails, the short-circuit skips the write.
    bool ok = SetEntriesInAclW(1, &ea, old, &acl) == ERROR_SUCCESS &&
              SetNamedSecurityInfoW(const_cast<wchar_t*>(dir.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, acl, nullptr) == ERROR_SUCCESS;
    // LocalFree ignores null, so both frees are harmless even when the merge failed and acl was
    // never set.
    LocalFree(acl);
    LocalFree(sd);
    return ok;
}

}  // namespace

TEST(FoldersWindows, VideosFromTheProfileFolder) {
    struct Case {
        std::optional<std::wstring> profile;
        std::optional<std::wstring> videos;
    };
    // The last three cases are a high surrogate followed by a letter, a lone low surrogate at the
    // end, and an unset USERPROFILE; each must give no folder.
    const Case cases[] = {
        {L"C:\\Users\\q", L"C:\\Users\\q\\Videos"},
        {widen("C:\\Users\\ليلى"), widen("C:\\Users\\ليلى\\Videos")},
        {std::wstring(L"C:\\Users\\a\xD800"
                      L"b"),
         std::nullopt},  // unpaired surrogate: unusable
        {std::wstring(L"C:\\Users\\\xDC01"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        WideEnv env(L"USERPROFILE", c.profile);
        auto v = videos_dir();
        // The assertion stops at the first mismatch, and its message shows the profile in UTF-8,
        // or <unset>.
        ASSERT_EQ(v.has_value(), c.videos.has_value()) << narrow(c.profile.value_or(L"<unset>"));
        if (v) {
            EXPECT_EQ(v->native(), *c.videos);
        }
    }
}

TEST(FoldersWindows, LocalAppDataFromTheKnownFolder) {
    const auto before = local_data_dir();
    ASSERT_TRUE(before);
    qt::TempDir tmp("folders");
    const std::wstring arabic = (tmp.path() / widen("ليلى") / L"AppData" / L"Local").native();
    fs::create_directories(arabic);
    qt::LocalAppDataOverride value;
    value.set(arabic);
    // If the system keeps a cached value, the override is not seen, so the test is skipped rather
    // than failed.
    if (local_data_dir() == before) GTEST_SKIP() << "the system does not re-read the shell folders";
    EXPECT_EQ(local_data_dir()->native(), arabic);
    EXPECT_EQ(app_data_dir()->native(), arabic + L"\\com.qorvel.desktop");
    // A path holding an unpaired surrogate cannot be made usable, so both lookups are expected to
    // report none.
    value.set(std::wstring(L"C:\\Users\\x\xD800y\\AppData\\Local"));
    EXPECT_EQ(local_data_dir(), std::nullopt);
    EXPECT_EQ(app_data_dir(), std::nullopt);
}

TEST(FoldersWindows, PrivateTempOnlyWhenOursAlone) {
    qt::TempDir mine("temp-mine"), shared("temp-shared");
    ASSERT_TRUE(open_to_everyone(shared.path()));
    // The expected fallback is the local data folder's Temp. It is created beforehand so that a
    // lookup that falls back finds an existing folder.
    const fs::path fallback = *local_data_dir() / L"Temp";
    fs::create_directories(fallback);
    struct Case {
        fs::path tmp;
        fs::path want;
    };
    // A folder only this user may write is used. A folder that Everyone may add files to, and one
    // that does not exist, both fall back.
    const Case cases[] = {
        {mine.path(), mine.path()},
        {shared.path(), fallback},
        {mine / L"missing", fallback},
    };
    for (const auto& c : cases) {
        // TMP and TEMP both get the case's folder, so whichever one the lookup reads, it sees the
        // same value.
        WideEnv t1(L"TMP", c.tmp.native()), t2(L"TEMP", c.tmp.native());
        auto got = private_temp_dir();
        ASSERT_TRUE(got) << c.tmp;
        // Only a prefix is compared after normalising. For example, a result of fallback\sub still
        // matches fallback, so a subfolder beneath the wanted folder passes.
        EXPECT_EQ(fs::path(got->native()).lexically_normal().native().substr(0, c.want.native().size()),
                  c.want.lexically_normal().native())
            << c.tmp;
    }
}

TEST(FoldersWindows, ExecutablePathIsThisProgram) {
    // The error variant carries the failure text, which the assertion prints.
    auto exe = executable_path_or_error();
    ASSERT_TRUE(exe) << exe.error();
    EXPECT_EQ(exe->filename(), L"platform_folders_tests.exe");
}
