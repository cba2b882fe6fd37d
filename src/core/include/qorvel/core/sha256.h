#pragma once
// SHA-256 through the system's cryptography (qorvel/sys/crypto.h).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qorvel {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // nullopt when the system's provider failed at any step; once only.
    std::optional<Sha256Digest> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The digest of bytes; nullopt only when the system's provider fails.
std::optional<Sha256Digest> sha256(std::string_view bytes);

// Lower-case hexadecimal.
std::string to_hex(const Sha256Digest& digest);

}  // namespace qorvel
