/*
 * Implements SHA-256 and Base64 on OpenSSL's EVP interface. A Sha256 owns an EVP digest context
 * and an ok flag in its State. The constructor initialises the context, update feeds bytes only
 * while ok holds, and finish produces the digest once and then clears ok, so later calls do
 * nothing and report failure. The Base64 functions size their output as four characters for each
 * started group of three bytes and let EVP_EncodeBlock write into it in place.
 */
#include "qorvel/sys/crypto.h"

#include <openssl/evp.h>

namespace qorvel::sys::crypto {

struct Sha256::State {
    EVP_MD_CTX* md = nullptr;
    bool ok = false;
    ~State() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->md = EVP_MD_CTX_new();
    state_->ok = state_->md && EVP_DigestInit_ex(state_->md, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    if (state_->ok && !bytes.empty()) state_->ok = EVP_DigestUpdate(state_->md, bytes.data(), bytes.size()) == 1;
}

bool Sha256::finish(std::array<std::uint8_t, 32>& digest) {
    unsigned int len = 0;
    const bool ok = state_->ok && EVP_DigestFinal_ex(state_->md, digest.data(), &len) == 1 && len == digest.size();
    state_->ok = false;
    return ok;
}

std::string base64_encode(std::string_view bytes) {
    // For example, 5 input bytes give 4 * ((5 + 2) / 3) = 8 characters, the last one padding.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    if (bytes.empty()) return out;
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

bool base64_append(std::string& out, std::string_view bytes) {
    const size_t at = out.size(), size = 4 * ((bytes.size() + 2) / 3);
    out.resize(at + size);
    if (bytes.empty()) return true;
    // Writes its terminating NUL into the string's own.
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    if (n < 0 || static_cast<size_t>(n) != size) {
        out.resize(at);
        return false;
    }
    return true;
}

}  // namespace qorvel::sys::crypto
