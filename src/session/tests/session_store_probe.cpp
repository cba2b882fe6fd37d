// Drives the default session store from the command line:
//   session_store_probe save <payload> | load | clear
// Prints "OK", "NULL", "TEXT:<session>" or "ERR:<error>".
#include <cstdio>
#include <cstring>

#include "qorvel/session/session_store.h"

// With fewer than three arguments, "save" falls through the other checks to the usage line, since
// no payload is given.
int main(int argc, char** argv) {
    using namespace qorvel::session;
    if (argc >= 3 && std::strcmp(argv[1], "save") == 0) {
        auto s = save_secure_session(argv[2]);
        // The format is chosen at run time: on success "OK\n" has no conversion, so the extra
        // empty string is ignored; on failure the error text fills "%s".
        std::printf(s ? "OK\n" : "ERR:%s\n", s ? "" : s.error().c_str());
        return s ? 0 : 1;
    }
    if (argc >= 2 && std::strcmp(argv[1], "load") == 0) {
        auto r = load_secure_session();
        if (!r) return std::printf("ERR:%s\n", r.error().c_str()), 1;
        // A successful load holds an optional: an empty one means no stored session, which is not
        // an error and exits 0.
        if (!r->has_value()) return std::printf("NULL\n"), 0;
        std::printf("TEXT:%s\n", r->value().c_str());
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "clear") == 0) {
        auto s = clear_secure_session();
        std::printf(s ? "OK\n" : "ERR:%s\n", s ? "" : s.error().c_str());
        return s ? 0 : 1;
    }
    // Exit 2 keeps bad usage apart from a failing store command, which exits 1.
    std::fprintf(stderr, "usage: session_store_probe save <payload> | load | clear\n");
    return 2;
}
