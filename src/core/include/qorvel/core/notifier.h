#pragma once
// Desktop notification service: implemented by the platform layer, reached
// by commands through the application handle.
#include <functional>
#include <string>

#include "qorvel/core/result.h"

namespace qorvel {

class Notifier {
public:
    virtual ~Notifier() = default;
    // Hands the notification over and waits for the service to take it
    // (shown asynchronously by the service).
    virtual Status notify(const std::string& title, const std::string& body) = 0;

    // Returns at once; `done` gets the service's answer later. The
    // application's notifier calls it on the UI thread and never waits there;
    // this default answers before returning.
    using Done = std::function<void(Status)>;
    virtual void notify_later(const std::string& title, const std::string& body, Done done) {
        done(notify(title, body));
    }
};

}  // namespace qorvel
