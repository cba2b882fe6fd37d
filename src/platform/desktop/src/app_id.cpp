/*
 * Sets the process's explicit application user-model id to kDesktopEntryId on Windows, a failing
 * HRESULT becoming its system message; elsewhere it succeeds doing nothing.
 */
#include "qorvel/platform/desktop.h"

#ifdef _WIN32
#include <windows.h>
#include <shobjidl.h>

#include "qorvel/platform/win_text.h"
#endif

namespace qorvel::platform {

#ifdef _WIN32
Status set_app_user_model_id() {
    const HRESULT hr = SetCurrentProcessExplicitAppUserModelID(widen(kDesktopEntryId).c_str());
    if (FAILED(hr)) return err(system_message(static_cast<unsigned long>(hr)));
    return {};
}
#else
Status set_app_user_model_id() { return {}; }
#endif

}  // namespace qorvel::platform
