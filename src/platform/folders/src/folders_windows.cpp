/*
 * Finds per-user folders on Windows through the known-folder API, the environment and the temp
 * path, refusing any text with an unpaired surrogate. private_temp_dir accepts a candidate only
 * when is_private_dir finds it a plain directory owned by this process's user. Its allow entries
 * must also give write access to no one outside trusted_sid's list. The executable path is read
 * into a buffer that doubles until the name fits.
 */
#include <windows.h>
#include <aclapi.h>
#include <shlobj.h>
#include <sddl.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "qorvel/platform/folders.h"
#include "qorvel/sys/win_text.h"

namespace fs = std::filesystem;

namespace qorvel::platform {
namespace {

// UTF-16 text with no unpaired surrogate.
bool valid_utf16(const std::wstring& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        wchar_t c = s[i];
        // A high surrogate must be followed by a low one, and a low one must never stand alone:
        // L"a\xD800b" fails.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

std::optional<std::wstring> env(const wchar_t* name) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return std::nullopt;
    // The first call returns the size including the terminating null and the second returns the
    // length without it, so the resize drops that null.
    std::wstring v(n, L'\0');
    n = GetEnvironmentVariableW(name, v.data(), n);
    v.resize(n);
    // An empty variable counts as unset.
    if (v.empty() || !valid_utf16(v)) return std::nullopt;
    return v;
}

std::string system_text(DWORD code) { return sys::system_message(code); }

// The SIDs that may own this user's folders: the user, and the default owner
// of what the process creates (Administrators when elevated).
bool owned_by_us(PSID owner) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    bool mine = false;
    for (TOKEN_INFORMATION_CLASS cls : {TokenUser, TokenOwner}) {
        DWORD size = 0;
        // The first call only reports the size needed; a zero size means the class could not be
        // read, and it is skipped.
        GetTokenInformation(token, cls, nullptr, 0, &size);
        std::vector<char> buf(size);
        if (!size || !GetTokenInformation(token, cls, buf.data(), size, &size)) continue;
        PSID sid = cls == TokenUser ? reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid
                                    : reinterpret_cast<TOKEN_OWNER*>(buf.data())->Owner;
        if (EqualSid(sid, owner)) mine = true;
    }
    CloseHandle(token);
    return mine;
}

bool trusted_sid(PSID sid) {
    if (owned_by_us(sid)) return true;
    // SYSTEM, the Administrators group and CREATOR OWNER may hold write access without making the
    // folder shared.
    for (WELL_KNOWN_SID_TYPE t : {WinLocalSystemSid, WinBuiltinAdministratorsSid, WinCreatorOwnerSid}) {
        if (IsWellKnownSid(sid, t)) return true;
    }
    return false;
}

// A folder only this user can write to: a directory (no link or junction),
// owned by us, whose access list lets no one else add or change files.
bool is_private_dir(const fs::path& p) {
    const DWORD attrs = GetFileAttributesW(p.c_str());
    // Links and junctions are reparse points, and they are refused before their security is read.
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY) ||
        (attrs & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(p.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return false;
    bool ok = owner && owned_by_us(owner) && dacl;  // no access list at all means everyone has full access
    constexpr ACCESS_MASK kWrite = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_WRITE_DATA | FILE_APPEND_DATA |
                                   FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_WRITE | GENERIC_ALL;
    for (DWORD i = 0; ok && i < dacl->AceCount; ++i) {
        ACE_HEADER* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) {
            ok = false;
            break;
        }
        // Only allow entries can grant writing, so deny entries and other entry types are passed
        // over.
        if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
        if ((allowed->Mask & kWrite) && !trusted_sid(reinterpret_cast<PSID>(&allowed->SidStart))) ok = false;
    }
    // owner and dacl point into sd, so this one free releases all three.
    LocalFree(sd);
    return ok;
}

}  // namespace

std::optional<fs::path> local_data_dir() {
    PWSTR raw = nullptr;
    std::optional<fs::path> out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw)) && raw && *raw && valid_utf16(raw))
        out = fs::path(raw);
    CoTaskMemFree(raw);
    return out;
}

std::optional<fs::path> app_data_dir() {
    auto base = local_data_dir();
    if (!base) return std::nullopt;
    return *base / L"com.qorvel.desktop";
}

std::optional<fs::path> videos_dir() {
    auto profile = env(L"USERPROFILE");
    if (!profile) return std::nullopt;
    return fs::path(*profile) / L"Videos";
}

std::optional<fs::path> private_temp_dir() {
    // %TMP%/%TEMP% (what GetTempPath answers) only when it is ours alone; else
    // the per-user Temp folder of Local AppData, which it normally is.
    wchar_t buf[MAX_PATH + 2];
    const DWORD n = GetTempPathW(MAX_PATH + 2, buf);
    // A result above MAX_PATH + 1 is the size that would have been needed, meaning the path did
    // not fit in the buffer.
    if (n > 0 && n <= MAX_PATH + 1) {
        std::wstring temp(buf, n);
        if (valid_utf16(temp) && is_private_dir(temp)) return fs::path(temp);
    }
    // The fallback folder must pass the same private check.
    if (auto local = local_data_dir(); local && is_private_dir(*local / L"Temp")) return *local / L"Temp";
    return std::nullopt;
}

Result<fs::path> executable_path_or_error() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return err(system_text(GetLastError()));
        // A count equal to the buffer size means the name was cut short. The buffer doubles from
        // MAX_PATH until it reaches 32768 characters, and then the call gives up.
        if (n < buf.size()) {
            buf.resize(n);
            return fs::path(buf);
        }
        if (buf.size() >= 32768) return err(system_text(ERROR_INSUFFICIENT_BUFFER));
        buf.resize(buf.size() * 2);
    }
}

std::optional<fs::path> executable_path() {
    auto r = executable_path_or_error();
    if (!r) return std::nullopt;
    return *r;
}

}  // namespace qorvel::platform
