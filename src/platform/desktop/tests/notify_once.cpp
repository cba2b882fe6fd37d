// Sends one notification: notify_once <title> <body>. Exit 0 on success,
// otherwise 1 with the error on stderr.
#include <cstdio>

#include "qorvel/platform/desktop.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    auto n = qorvel::platform::make_desktop_notifier();
    auto s = n->notify(argv[1], argv[2]);
    if (!s) {
        std::fprintf(stderr, "%s\n", s.error().c_str());
        return 1;
    }
    return 0;
}
