/*
 * Gives this process the explicit application user-model id kDesktopEntryId, widened to UTF-16; a
 * failing HRESULT becomes its system message as an error.
 */
#include "qorvel/platform/desktop.h"

#include <windows.h>
#include <shobjidl.h>

#include "qorvel/sys/win_text.h"

namespace qorvel::platform {

Status set_app_user_model_id() {
    const HRESULT hr = SetCurrentProcessExplicitAppUserModelID(sys::widen(kDesktopEntryId).c_str());
    if (FAILED(hr)) return err(sys::system_message(static_cast<unsigned long>(hr)));
    return {};
}

}  // namespace qorvel::platform
