/*
 * Hashes bytes with SHA-256 through the system crypto backend hidden behind a private State;
 * finish yields nothing when the backend fails, and to_hex renders a digest as lowercase hex.
 */
#include "qorvel/core/sha256.h"

#include "qorvel/sys/crypto.h"

namespace qorvel {

struct Sha256::State {
    sys::crypto::Sha256 hash;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}

void Sha256::update(std::string_view bytes) { state_->hash.update(bytes); }

std::optional<Sha256Digest> Sha256::finish() {
    Sha256Digest d{};
    if (!state_->hash.finish(d)) return std::nullopt;
    return d;
}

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
        // Each byte becomes two characters, high nibble first, so 0xA5 gives "a5".
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

}  // namespace qorvel
