// Linux: a random 256-bit key per user, kept in the Secret Service (the
// desktop keyring), seals the data with AES-256-GCM.
#include <libsecret/secret.h>
#include <openssl/crypto.h>

#include <charconv>
#include <cstdlib>
#include <optional>

#include "qorvel/platform/secret.h"
#include "qorvel/platform/secret_box.h"

namespace qorvel::platform {
namespace {

const SecretSchema* key_schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "com.qorvel.desktop.SessionKey";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}
constexpr char kApplication[] = "com.qorvel.desktop";

// Key bytes that wipe themselves.
struct Key {
    std::string bytes;
    ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

std::string take_message(GError* e, const char* fallback) {
    std::string text = e && e->message ? e->message : fallback;
    if (e) g_error_free(e);
    return text;
}

unsigned wait_limit_seconds() {
    static const unsigned limit = [] {
        const char* v = std::getenv(kSecretWaitEnv);
        unsigned n = 0;
        if (!v || !*v) return kSecretWaitSeconds;
        const char* end = v + std::char_traits<char>::length(v);
        auto [p, ec] = std::from_chars(v, end, n);
        return ec == std::errc() && p == end && n > 0 ? n : kSecretWaitSeconds;
    }();
    return limit;
}

// One asynchronous libsecret call run to its end on a main context of this
// thread's own (what libsecret's own blocking calls do), cancelled when the
// key store has not answered in time: an unlock prompt nobody answers is
// dismissed, a service that does not reply is given up on.
class Wait {
public:
    Wait() : context_(g_main_context_new()), cancel_(g_cancellable_new()) {
        g_main_context_push_thread_default(context_);
    }
    ~Wait() {
        g_main_context_pop_thread_default(context_);
        if (result_) g_object_unref(result_);
        g_object_unref(cancel_);
        g_main_context_unref(context_);
    }
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;

    GCancellable* cancellable() const { return cancel_; }
    static void done(GObject*, GAsyncResult* result, gpointer self) {
        static_cast<Wait*>(self)->result_ = G_ASYNC_RESULT(g_object_ref(result));
    }
    // The call's result, once it has finished (cancelled ones finish too).
    GAsyncResult* result() {
        GSource* timer = g_timeout_source_new_seconds(wait_limit_seconds());
        g_source_set_callback(timer, &Wait::expire, this, nullptr);
        g_source_attach(timer, context_);
        while (!result_) g_main_context_iteration(context_, TRUE);
        g_source_destroy(timer);
        g_source_unref(timer);
        return result_;
    }
    // The error text of a call that failed.
    std::string message(GError* e, const char* fallback) const {
        if (expired_) {
            if (e) g_error_free(e);
            return "the keyring did not answer within " + std::to_string(wait_limit_seconds()) + " s";
        }
        return take_message(e, fallback);
    }

private:
    static gboolean expire(gpointer self) {
        auto* w = static_cast<Wait*>(self);
        w->expired_ = true;
        g_cancellable_cancel(w->cancel_);
        return G_SOURCE_REMOVE;
    }
    GMainContext* context_;
    GCancellable* cancel_;
    GAsyncResult* result_ = nullptr;
    bool expired_ = false;
};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string to_hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Looks the key up. nullopt value: no key stored yet.
Result<std::optional<std::string>> lookup_key() {
    Wait wait;
    secret_password_lookup(key_schema(), wait.cancellable(), &Wait::done, &wait, "application", kApplication, nullptr);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_finish(wait.result(), &error);
    if (error) return err(wait.message(error, "secret service lookup failed"));
    if (!secret) return std::optional<std::string>{};
    std::string_view hex(secret);
    std::string key;
    bool valid = hex.size() == 2 * secret_box::kKeySize;
    for (std::size_t i = 0; valid && i < hex.size(); i += 2) {
        const int hi = hex_value(hex[i]), lo = hex_value(hex[i + 1]);
        valid = hi >= 0 && lo >= 0;
        if (valid) key.push_back(static_cast<char>(hi * 16 + lo));
    }
    secret_password_free(secret);
    if (!valid) {
        OPENSSL_cleanse(key.data(), key.size());
        return err("the stored session key is malformed");
    }
    return std::optional<std::string>(std::move(key));
}

Status store_key(std::string_view key) {
    std::string hex = to_hex(key);
    Wait wait;
    secret_password_store(key_schema(), SECRET_COLLECTION_DEFAULT, "Qorvel session key", hex.c_str(),
                          wait.cancellable(), &Wait::done, &wait, "application", kApplication, nullptr);
    OPENSSL_cleanse(hex.data(), hex.size());
    GError* error = nullptr;
    const gboolean ok = secret_password_store_finish(wait.result(), &error);
    if (!ok || error) return err(wait.message(error, "secret service refused to store the key"));
    return {};
}

Result<std::string> key_for_protect() {
    auto found = lookup_key();
    if (!found) return err(found.error());
    if (*found) return std::move(**found);
    auto fresh = secret_box::random_key();
    if (!fresh) return err(fresh.error());
    Key k{std::move(*fresh)};
    if (auto st = store_key(k.bytes); !st) return err(st.error());
    // Read back: another instance may have stored its key at the same time.
    auto stored = lookup_key();
    if (!stored) return err(stored.error());
    if (!*stored) return err("secret service did not keep the session key");
    return std::move(**stored);
}

}  // namespace

Result<std::string> protect_for_user(std::string_view bytes) {
    auto key = key_for_protect();
    if (!key) return err(key.error());
    Key k{std::move(*key)};
    return secret_box::seal(k.bytes, bytes);
}

Result<std::string> unprotect_for_user(std::string_view blob) {
    auto found = lookup_key();
    if (!found) return err(found.error());
    if (!*found) return err("no session key in the secret service");
    Key k{std::move(**found)};
    return secret_box::open(k.bytes, blob);
}

}  // namespace qorvel::platform
