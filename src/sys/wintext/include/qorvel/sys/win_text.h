#pragma once
// Text at the Windows system boundary. The system speaks UTF-16; everything
// above the platform layer is UTF-8.
#include <string>
#include <string_view>

namespace qorvel::sys {

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring widen(std::string_view utf8);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view utf16);

// The system's message for an error code (GetLastError, HRESULT), in the
// user's interface language, as UTF-8, without the trailing line break;
// "error <code>" when the system has no text for it. language 0 lets the
// system choose.
std::string system_message(unsigned long code, unsigned short language = 0);

}  // namespace qorvel::sys
