#pragma once
// SHA-256 and Base64 through the system's cryptography: OpenSSL's libcrypto
// on Linux, CNG (bcrypt) and CryptoAPI on Windows. Below core: it uses
// nothing of this program, so core's digest and encoder can wrap it.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qorvel::sys::crypto {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // False when the system's provider failed at any step; once only.
    bool finish(std::array<std::uint8_t, 32>& digest);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Standard Base64 with padding and no line breaks; empty when the system fails.
std::string base64_encode(std::string_view bytes);
// The same, written at the end of `out`; false when the system fails.
bool base64_append(std::string& out, std::string_view bytes);

}  // namespace qorvel::sys::crypto
