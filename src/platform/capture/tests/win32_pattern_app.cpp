// Another process's window for the capture tests: a pattern window at
// x y w h. Prints the window's id, then runs its messages until it is ended
// (or after a minute).
#include <cstdio>
#include <cstdlib>

#include "qorvel/platform/win32_test_window.h"

using namespace qorvel::platform::wintest;

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    PatternWindow win(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                      {kRed, kGreen, kBlue, kWhite});
    std::printf("%llu\n", static_cast<unsigned long long>(win.id()));
    std::fflush(stdout);
    SetTimer(nullptr, 0, 60000, [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(0); });
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return 0;
}
