/*
 * Encoding goes to the core encoder, and strict decoding is done here with a 256-entry lookup
 * table built at compile time. decode_strict checks the symbols first, then the length, then the
 * padding. It then decodes six bits per symbol and rejects leftover bits that are not zero, so the
 * first rule that fails decides the error text.
 */
#include "qorvel/text/base64.h"

#include "qorvel/core/base64.h"

#include <array>
#include <cstdint>

namespace qorvel::base64 {
namespace {

constexpr std::array<std::int8_t, 256> make_table() {
    std::array<std::int8_t, 256> t{};
    // -1 marks every byte outside the alphabet, '=' included.
    for (auto& v : t) v = -1;
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}
constexpr auto kTable = make_table();

std::string symbol_error(const char* what, unsigned char byte, std::size_t offset) {
    return std::string(what) + " " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::string encode(std::string_view bytes) { return qorvel::base64_encode(bytes); }

Result<std::string> decode_strict(std::string_view text) {
    std::size_t pad = 0;
    while (pad < text.size() && pad < 3 && text[text.size() - 1 - pad] == '=') ++pad;
    const std::size_t data_len = text.size() - pad;
    for (std::size_t i = 0; i < data_len; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // An '=' before the trailing run, as in "Zg==Zg==", is padding in the middle of the text.
        if (c == '=') return err("Invalid padding.");
        if (kTable[c] < 0) return err(symbol_error("Invalid symbol", c, i));
    }
    if (text.size() % 4 != 0) return err("Invalid input length.");
    if (pad > 2) return err("Invalid padding.");

    std::string out;
    out.reserve(data_len * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < data_len; ++i) {
        // Only the low bits of acc are read, so the high bits that shift out of the unsigned
        // 32-bit word do no harm.
        acc = (acc << 6) | static_cast<std::uint32_t>(kTable[static_cast<unsigned char>(text[i])]);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    // Leftover bits must be zero. For "Zh==", 'Z' (25) and 'h' (33) give 12 bits, one byte out and
    // 4 bits left; 1633 & 15 is 1, so the text is rejected, while 'g' (32) gives 1632 & 15 = 0 and
    // passes.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
        const std::size_t last = data_len - 1;
        return err(symbol_error("Invalid last symbol", static_cast<unsigned char>(text[last]), last));
    }
    return out;
}

}  // namespace qorvel::base64
