#pragma once
// Requests from outside the program to end it (on Linux SIGTERM, SIGINT and
// SIGHUP), turned into something an event loop watches, so the program ends
// the way the user's own quit ends it instead of being cut off. The signal
// handler only writes to a pipe; a second request of the same kind, while the
// first is still being honoured, ends the process at once.
#include <memory>
#include <string>

#include "qorvel/core/result.h"

namespace qorvel::platform {

class StopRequests {
public:
    virtual ~StopRequests() = default;
    // Readable once a request has arrived.
    virtual int descriptor() const = 0;
    // Reads off what arrived: the name of the first request ("SIGTERM"), or
    // empty when there was none.
    virtual std::string take() = 0;
};

// Takes the requests over for the rest of the process; once per process.
// Null where the system sends none this way (a windowed Windows program is
// asked through its windows, which the toolkit answers itself).
Result<std::unique_ptr<StopRequests>> watch_stop_requests();

}  // namespace qorvel::platform
