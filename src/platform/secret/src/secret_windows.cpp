// Windows: DPAPI in current-user scope, no entropy, no description, no UI.
#include <windows.h>
#include <wincrypt.h>

#include "qorvel/platform/secret.h"
#include "qorvel/sys/win_text.h"

namespace qorvel::platform {
namespace {

// Reads the error code once and uses it for both the system text and the number, giving text such
// as "... (os error 13)".
std::string last_error_text() {
    const DWORD code = GetLastError();
    return sys::system_message(code) + " (os error " + std::to_string(code) + ")";
}

// The DATA_BLOB borrows the view's bytes without copying them, so it must not be used after those
// bytes are gone. The const_cast is only there because DATA_BLOB's pointer is not const.
DATA_BLOB as_blob(std::string_view bytes) {
    DATA_BLOB b;
    b.cbData = static_cast<DWORD>(bytes.size());
    b.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    return b;
}

// Copies DPAPI's output into a string, then zeroes the buffer the system allocated and frees it
// with LocalFree.
std::string take(DATA_BLOB& out) {
    std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return bytes;
}

}  // namespace

// CRYPTPROTECT_UI_FORBIDDEN makes the call fail rather than show a prompt. No entropy and no
// description are passed.
Result<std::string> protect_for_user(std::string_view bytes) {
    DATA_BLOB in = as_blob(bytes), out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return err(last_error_text());
    }
    return take(out);
}

// Empty, truncated or altered blobs fail here with the system's text, as the Windows test checks.
Result<std::string> unprotect_for_user(std::string_view blob) {
    DATA_BLOB in = as_blob(blob), out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return err(last_error_text());
    }
    return take(out);
}

}  // namespace qorvel::platform
