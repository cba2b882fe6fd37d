/*
 * Sends desktop notifications as a Notify call to the freedesktop notification service on the
 * session D-Bus. Each notify() shortens title and body, gets the bus, and, while the answer is
 * unknown, asks GetCapabilities whether the server parses body markup, keeping the answer in
 * body_markup_. When the server does, or cannot say, the body is escaped. A failed Notify clears
 * that answer, so the next call asks again.
 */
#include <gio/gio.h>

#include <optional>

#include "qorvel/core/limits.h"
#include "qorvel/platform/desktop.h"

namespace qorvel::platform {
namespace {

constexpr char kBusName[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 5000;

// Takes ownership of e and frees it; a null e gives "unknown error", and a timeout is worded with
// kCallTimeoutMs in seconds, 5000 / 1000 = 5 s.
std::string take_error(GError* e) {
    std::string s = e ? e->message : "unknown error";
    if (g_error_matches(e, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
        s = "the notification service did not answer within " + std::to_string(kCallTimeoutMs / 1000) + " s";
    if (e) g_error_free(e);
    return s;
}

class DbusNotifier final : public Notifier {
public:
    Status notify(const std::string& full_title, const std::string& full_body) override {
        const std::string title = limits::shorten(full_title, kNotifyTitleChars);
        const std::string body = limits::shorten(full_body, kNotifyBodyChars);
        GError* e = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
        if (!bus) return err(take_error(e));

        // Asked only while unknown, so a server that keeps answering costs the extra call once per
        // notifier.
        if (!body_markup_) body_markup_ = server_parses_markup(bus);
        std::string shown_body = body;
        if (*body_markup_) {
            gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
            shown_body = escaped;
            g_free(escaped);
        }

        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kDesktopEntryId));
        // In the order Notify takes them: app name, replaces-id 0 for a new notification, empty
        // icon, summary, body, no actions, the hints, and expire timeout -1 for the server's
        // default.
        GVariant* args = g_variant_new("(susssasa{sv}i)", kNotifyAppName, 0u, "", title.c_str(), shown_body.c_str(),
                                       &actions, &hints, -1);
        GVariant* reply =
            g_dbus_connection_call_sync(bus, kBusName, kPath, kInterface, "Notify", args, G_VARIANT_TYPE("(u)"),
                                        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &e);
        g_object_unref(bus);
        if (!reply) {
            body_markup_.reset();  // the server may be another one next time
            return err(take_error(e));
        }
        g_variant_unref(reply);
        return {};
    }

private:
    static bool server_parses_markup(GDBusConnection* bus) {
        GVariant* reply = g_dbus_connection_call_sync(bus, kBusName, kPath, kInterface, "GetCapabilities", nullptr,
                                                      G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                                      nullptr, nullptr);
        // Unknown: escape, since a server that parses markup would otherwise
        // read the text as markup.
        if (!reply) return true;
        bool markup = false;
        GVariantIter* it = nullptr;
        const gchar* cap = nullptr;
        g_variant_get(reply, "(as)", &it);
        while (g_variant_iter_next(it, "&s", &cap))
            if (std::string_view(cap) == "body-markup") markup = true;
        g_variant_iter_free(it);
        g_variant_unref(reply);
        return markup;
    }

    std::optional<bool> body_markup_;
};

}  // namespace

std::unique_ptr<Notifier> make_desktop_notifier() { return std::make_unique<DbusNotifier>(); }

}  // namespace qorvel::platform
