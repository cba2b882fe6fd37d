#pragma once
// Connecting to the X server with a bound on the wait: xcb_connect blocks
// until the server has answered the connection setup, and a server that has
// accepted the socket but does not answer (stopped, or too busy) would hold
// the caller for as long as it stays so.
#include <xcb/xcb.h>

#include <chrono>

#include "qorvel/core/result.h"

namespace qorvel::platform {

// Generous: a server that is only busy (a test run on a loaded machine) answers
// well within it, and it stays below the test cases' own time limit.
inline constexpr std::chrono::seconds kXConnectWait{60};
inline constexpr char kXNoServer[] = "cannot connect to the X server";

struct XConnection {
    xcb_connection_t* conn = nullptr;  // the caller's to xcb_disconnect
    int screen = 0;
};

// Connects to `display` (DISPLAY's form). Fails with kXNoServer when the
// server refuses or is not there, and with "the X server did not
// answer within N s" when the setup has not been answered within `wait`;
// the attempt then ends on its own, and its connection is closed.
Result<XConnection> connect_x11(const char* display, std::chrono::milliseconds wait = kXConnectWait);

}  // namespace qorvel::platform
