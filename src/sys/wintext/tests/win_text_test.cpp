/*
 * Tests the Windows text helpers. They cover UTF-16 and UTF-8 conversion both ways, and the
 * replacement of unpaired surrogates and invalid bytes with U+FFFD. They also check that system
 * error messages come back as UTF-8 without line breaks, including an Arabic message compared with
 * the system's own UTF-16 text.
 */
#include "qorvel/sys/win_text.h"

#include <windows.h>

#include <gtest/gtest.h>

using namespace qorvel::sys;

TEST(WinText, Utf16RoundTripsAndUnpairedSurrogates) {
    struct Case {
        std::wstring wide;
        std::string utf8;
    };
    const Case cases[] = {
        {L"", ""},
        {L"plain", "plain"},
        {L"\u0642\u0648\u0631\u0641\u0644", "قورفل"},
        {L"\U0001F3AC", "🎬"},
        {std::wstring(L"a\xD800"
                      L"b"),
         "a\xEF\xBF\xBD"
         "b"},                                      // lone high surrogate
        {std::wstring(L"\xDC00"), "\xEF\xBF\xBD"},  // lone low surrogate
    };
    for (const auto& c : cases) {
        EXPECT_EQ(narrow(c.wide), c.utf8);
        // Cases whose UTF-8 holds U+FFFD are only narrowed, because widening gives back U+FFFD and
        // not the lone surrogate.
        if (c.utf8.find("\xEF\xBF\xBD") == std::string::npos) {
            EXPECT_EQ(widen(c.utf8), c.wide);
        }
    }
    EXPECT_EQ(widen("a\xFF"
                    "b"),
              L"a\xFFFD"
              L"b");
}

TEST(WinText, SystemMessagesAreUtf8WithoutLineBreak) {
    const std::string text = system_message(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_NE(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0), 0);
    // A code with no system message falls back to "error" followed by the code in decimal.
    EXPECT_EQ(system_message(0xE0DDF00Du), "error 3772641293");
}

TEST(WinText, ArabicMessagesKeepTheirLetters) {
    // The ANSI forms give '?' or U+FFFD for these under a Western code page.
    const unsigned short arabic = MAKELANGID(LANG_ARABIC, SUBLANG_ARABIC_SAUDI_ARABIA);
    wchar_t* probe = nullptr;
    if (!FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                        nullptr, ERROR_ACCESS_DENIED, arabic, reinterpret_cast<wchar_t*>(&probe), 0, nullptr))
        GTEST_SKIP() << "no Arabic message table on this system";
    std::wstring wide(probe);
    LocalFree(probe);
    // The test skips unless the system's text starts in the Arabic block U+0600 to U+06FF, so the
    // UTF-8 checks below have Arabic letters to test.
    if (wide.empty() || wide[0] < 0x0600 || wide[0] > 0x06FF) GTEST_SKIP() << "no Arabic text for this message";
    const std::string text = system_message(ERROR_ACCESS_DENIED, arabic);
    // system_message drops the trailing line break, so CR LF is added back before comparing with
    // the raw text, which gets one too if it lacks a final LF.
    EXPECT_EQ(widen(text) + L"\r\n", wide.back() == L'\n' ? wide : wide + L"\r\n");
    EXPECT_EQ(text.find('?'), std::string::npos);
    // Masking the low bit accepts lead bytes 0xD8 and 0xD9, which begin the UTF-8 of U+0600 to
    // U+067F.
    EXPECT_EQ(static_cast<unsigned char>(text[0]) & 0xFE, 0xD8);  // an Arabic letter, two bytes in UTF-8
    EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos);
}
