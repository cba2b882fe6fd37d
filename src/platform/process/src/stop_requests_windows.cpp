#include "qorvel/platform/stop_requests.h"

namespace qorvel::platform {

// Returns an empty pointer, so no stop requests are watched here.
Result<std::unique_ptr<StopRequests>> watch_stop_requests() { return std::unique_ptr<StopRequests>(); }

}  // namespace qorvel::platform
