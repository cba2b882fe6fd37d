/*
 * Implements SHA-256 through CNG and Base64 through CryptoAPI. Each Sha256 creates its hash object
 * from one process-wide algorithm provider, opened on first use and never closed. If that open
 * fails, the provider stays null and every later Sha256 starts with ok false. update and finish
 * keep the same ok-flag rule as the OpenSSL backend, and base64_append is built on base64_encode.
 */
#include "qorvel/sys/crypto.h"

#include <algorithm>

#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

namespace qorvel::sys::crypto {

struct Sha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = false;
    ~State() {
        if (hash) BCryptDestroyHash(hash);
    }
};

namespace {
// One provider for the process, opened on first use and kept.
BCRYPT_ALG_HANDLE sha256_provider() {
    // A function-local static is initialised once, even when several threads call here first.
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE h = nullptr;
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) h = nullptr;
        return h;
    }();
    return provider;
}
}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) {
    const BCRYPT_ALG_HANDLE provider = sha256_provider();
    state_->ok = provider && BCRYPT_SUCCESS(BCryptCreateHash(provider, &state_->hash, nullptr, 0, nullptr, 0, 0));
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    while (state_->ok && !bytes.empty()) {
        // BCryptHashData takes a ULONG length, so input is fed in pieces of at most 2^30 bytes; 3
        // GiB takes three calls.
        const ULONG n = static_cast<ULONG>(std::min<size_t>(bytes.size(), 1u << 30));
        state_->ok = BCRYPT_SUCCESS(
            BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), n, 0));
        bytes.remove_prefix(n);
    }
}

bool Sha256::finish(std::array<std::uint8_t, 32>& digest) {
    const bool ok =
        state_->ok && BCRYPT_SUCCESS(BCryptFinishHash(state_->hash, digest.data(), ULONG(digest.size()), 0));
    state_->ok = false;
    return ok;
}

std::string base64_encode(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    if (bytes.empty()) return out;
    // n starts at the encoded length plus one for the NUL; on success the call sets it to the
    // characters written without the NUL, and the resize below keeps exactly those.
    DWORD n = static_cast<DWORD>(out.size() + 1);
    out.resize(n);  // room for the terminating NUL the call writes
    if (!CryptBinaryToStringA(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()),
                              CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, out.data(), &n))
        return {};
    out.resize(n);
    return out;
}

bool base64_append(std::string& out, std::string_view bytes) {
    // Empty input appends nothing and succeeds; base64_encode's empty result would otherwise be
    // read as failure.
    if (bytes.empty()) return true;
    const std::string text = base64_encode(bytes);
    if (text.empty()) return false;
    out += text;
    return true;
}

}  // namespace qorvel::sys::crypto
