// Windows: toast notifications through the Windows Runtime, sent under the
// application identifier. Texts go in as XML text nodes, never as markup.
#include <windows.h>
#include <objbase.h>

#include <winrt/Windows.Foundation.h>
#include <winrt/Windows.Data.Xml.Dom.h>
#include <winrt/Windows.UI.Notifications.h>

#include "qorvel/core/limits.h"
#include "qorvel/platform/desktop.h"
#include "qorvel/sys/win_text.h"

namespace qorvel::platform {
namespace {

namespace xml = winrt::Windows::Data::Xml::Dom;
namespace toast = winrt::Windows::UI::Notifications;

// COM for this call; an apartment set up earlier on the thread (the UI
// toolkit's) is kept as it is.
class ComScope {
public:
    ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    bool usable() const { return SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE; }
    HRESULT code() const { return hr_; }

private:
    HRESULT hr_;
};

class ToastNotifier final : public Notifier {
public:
    Status notify(const std::string& title, const std::string& body) override {
        ComScope com;
        if (!com.usable()) return err(sys::system_message(static_cast<unsigned long>(com.code())));
        try {
            xml::XmlDocument doc =
                toast::ToastNotificationManager::GetTemplateContent(toast::ToastTemplateType::ToastText02);
            xml::XmlNodeList texts = doc.GetElementsByTagName(L"text");
            texts.Item(0).AppendChild(doc.CreateTextNode(winrt::to_hstring(limits::shorten(title, kNotifyTitleChars))));
            texts.Item(1).AppendChild(doc.CreateTextNode(winrt::to_hstring(limits::shorten(body, kNotifyBodyChars))));
            toast::ToastNotifier notifier =
                toast::ToastNotificationManager::CreateToastNotifier(winrt::to_hstring(kDesktopEntryId));
            notifier.Show(toast::ToastNotification(doc));
        } catch (const winrt::hresult_error& e) {
            return err(winrt::to_string(e.message()));
        }
        return {};
    }
};

}  // namespace

std::unique_ptr<Notifier> make_desktop_notifier() { return std::make_unique<ToastNotifier>(); }

}  // namespace qorvel::platform
