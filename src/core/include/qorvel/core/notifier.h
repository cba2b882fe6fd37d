#pragma once
// Desktop notification service: implemented by the platform layer, reached
// by commands through the application handle.
#include <string>

#include "qorvel/core/result.h"

namespace qorvel {

class Notifier {
public:
    virtual ~Notifier() = default;
    // Hands the notification over; shown asynchronously by the service.
    virtual Status notify(const std::string& title, const std::string& body) = 0;
};

}  // namespace qorvel
