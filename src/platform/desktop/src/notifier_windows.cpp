#include "qorvel/platform/desktop.h"

namespace qorvel::platform {
namespace {

// Toasts come from the shell's notification plug-in on Windows.
class UnavailableNotifier final : public fw::Notifier {
public:
    Status notify(const std::string&, const std::string&) override {
        return err("desktop notifications are not available in this build");
    }
};

}  // namespace

std::unique_ptr<fw::Notifier> make_desktop_notifier() { return std::make_unique<UnavailableNotifier>(); }

}  // namespace qorvel::platform
