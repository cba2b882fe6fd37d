#include "qorvel/platform/desktop.h"

namespace qorvel::platform {

// Windows only; nothing to set here.
Status set_app_user_model_id() { return {}; }

}  // namespace qorvel::platform
