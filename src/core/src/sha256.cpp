#include "qorvel/core/sha256.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

namespace qorvel {

#ifdef _WIN32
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

void Sha256::update(std::string_view bytes) {
    while (state_->ok && !bytes.empty()) {
        const ULONG n = static_cast<ULONG>(std::min<size_t>(bytes.size(), 1u << 30));
        state_->ok = BCRYPT_SUCCESS(
            BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), n, 0));
        bytes.remove_prefix(n);
    }
}

std::optional<Sha256Digest> Sha256::finish() {
    Sha256Digest d{};
    if (!state_->ok || !BCRYPT_SUCCESS(BCryptFinishHash(state_->hash, d.data(), ULONG(d.size()), 0))) {
        state_->ok = false;
        return std::nullopt;
    }
    state_->ok = false;
    return d;
}
#else
struct Sha256::State {
    EVP_MD_CTX* md = nullptr;
    bool ok = false;
    ~State() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->md = EVP_MD_CTX_new();
    state_->ok = state_->md && EVP_DigestInit_ex(state_->md, EVP_sha256(), nullptr) == 1;
}

void Sha256::update(std::string_view bytes) {
    if (state_->ok && !bytes.empty()) state_->ok = EVP_DigestUpdate(state_->md, bytes.data(), bytes.size()) == 1;
}

std::optional<Sha256Digest> Sha256::finish() {
    Sha256Digest d{};
    unsigned int len = 0;
    const bool ok = state_->ok && EVP_DigestFinal_ex(state_->md, d.data(), &len) == 1 && len == d.size();
    state_->ok = false;
    if (!ok) return std::nullopt;
    return d;
}
#endif

Sha256::~Sha256() = default;

std::optional<Sha256Digest> sha256(std::string_view bytes) {
    Sha256 h;
    h.update(bytes);
    return h.finish();
}

std::string to_hex(const Sha256Digest& digest) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (std::uint8_t b : digest) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

}  // namespace qorvel
