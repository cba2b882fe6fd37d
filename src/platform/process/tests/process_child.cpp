// A child program for the Windows process tests: what it does is chosen by
// its first argument.
//   args A B ...       writes each argument as UTF-8 followed by a NUL
//   out N M CODE       N bytes to standard output, M to standard error, exits CODE
//   sleep MS           sleeps
//   tree MS EXIT       starts "sleep MS" (which inherits the pipes), prints its
//                      process id; then exits at once (EXIT = 1) or sleeps MS too
//   handle HEX         prints "valid" when the handle value is open here, else "invalid"
//   touch PATH MS      creates PATH after MS milliseconds
//   own ...            writes own_command_line() (the launch arguments), NUL after each
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "qorvel/platform/process.h"

namespace {

std::string utf8(const wchar_t* w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

void write_all(HANDLE h, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        if (!WriteFile(h, bytes.data() + done, DWORD(bytes.size() - done), &wrote, nullptr)) return;
        done += wrote;
    }
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2) return 100;
    const std::wstring mode = argv[1];
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (mode == L"args") {
        std::string all;
        for (int i = 2; i < argc; ++i) all += utf8(argv[i]) + '\0';
        write_all(out, all);
        return 0;
    }
    if (mode == L"out" && argc == 5) {
        write_all(out, std::string(std::wcstoul(argv[2], nullptr, 10), 'o'));
        write_all(GetStdHandle(STD_ERROR_HANDLE), std::string(std::wcstoul(argv[3], nullptr, 10), 'e'));
        return int(std::wcstoul(argv[4], nullptr, 10));
    }
    if (mode == L"sleep" && argc == 3) {
        Sleep(DWORD(std::wcstoul(argv[2], nullptr, 10)));
        return 0;
    }
    if (mode == L"tree" && argc == 4) {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring cmd = L"\"" + std::wstring(self) + L"\" sleep " + argv[2];
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        // Inherits every inheritable handle, the pipes to the test among them.
        if (!CreateProcessW(self, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return 101;
        write_all(out, std::to_string(pi.dwProcessId));
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        if (std::wcscmp(argv[3], L"1") != 0) Sleep(DWORD(std::wcstoul(argv[2], nullptr, 10)));
        return 0;
    }
    if (mode == L"handle" && argc == 3) {
        const HANDLE h = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::wcstoull(argv[2], nullptr, 16)));
        DWORD flags = 0;
        write_all(out, GetHandleInformation(h, &flags) ? "valid" : "invalid");
        return 0;
    }
    if (mode == L"own") {
        std::string all;
        for (const std::string& a : qorvel::platform::own_command_line()) all += a + '\0';
        write_all(out, all);
        return 0;
    }
    if (mode == L"touch" && argc == 4) {
        Sleep(DWORD(std::wcstoul(argv[3], nullptr, 10)));
        HANDLE f = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE) return 102;
        CloseHandle(f);
        return 0;
    }
    return 100;
}
