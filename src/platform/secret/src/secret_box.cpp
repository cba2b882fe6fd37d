/*
 * Seals and opens data with AES-256-GCM through OpenSSL. seal writes a header, a random nonce, the
 * ciphertext and the tag into one buffer, with the header fed in as authenticated data. open
 * checks the header, splits the blob the same way and lets the tag check decide whether the plain
 * text is returned. A sealed blob is 32 bytes longer than its plain text, and random_key makes
 * keys of the only size both calls accept.
 */
#include "qorvel/platform/secret_box.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace qorvel::platform::secret_box {
namespace {

constexpr char kHeader[] = "\xFFQV\x01";
constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

const unsigned char* u8(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* u8(std::string& s, std::size_t at = 0) { return reinterpret_cast<unsigned char*>(s.data() + at); }

// Takes the oldest queued OpenSSL error and appends its text to the caller's words. It then clears
// the queue so that later calls see no stale errors.
Error crypto_error(const char* what) {
    const unsigned long code = ERR_get_error();
    char buf[256] = {};
    if (code) ERR_error_string_n(code, buf, sizeof buf);
    ERR_clear_error();
    return err(code ? std::string(what) + ": " + buf : std::string(what));
}

}  // namespace

Result<std::string> random_key() {
    std::string key(kKeySize, '\0');
    if (RAND_bytes(u8(key), static_cast<int>(key.size())) != 1) return crypto_error("random key generation failed");
    return key;
}

Result<std::string> seal(std::string_view key, std::string_view plain) {
    if (key.size() != kKeySize) return err("invalid protection key");
    // Sized once as 4 header + 12 nonce + plain + 16 tag, then filled in place. For example, 5
    // plain bytes give a 37-byte blob.
    std::string blob(kHeaderSize + kNonceSize + plain.size() + kTagSize, '\0');
    blob.replace(0, kHeaderSize, kHeader, kHeaderSize);
    if (RAND_bytes(u8(blob, kHeaderSize), kNonceSize) != 1) return crypto_error("nonce generation failed");
    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    const std::size_t body = kHeaderSize + kNonceSize;
    // The header update has a null output, so the header is authenticated but not encrypted. An
    // empty plain text skips its update, leaving a tag that covers only the header.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, u8(key), u8(blob, kHeaderSize)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, u8(blob), kHeaderSize) != 1 ||
        (!plain.empty() &&
         EVP_EncryptUpdate(ctx.get(), u8(blob, body), &len, u8(plain), static_cast<int>(plain.size())) != 1) ||
        EVP_EncryptFinal_ex(ctx.get(), u8(blob, body + plain.size()), &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, u8(blob, body + plain.size())) != 1) {
        return crypto_error("encryption failed");
    }
    return blob;
}

Result<std::string> open(std::string_view key, std::string_view blob) {
    if (key.size() != kKeySize) return err("invalid protection key");
    if (blob.size() < kHeaderSize + kNonceSize + kTagSize ||
        blob.substr(0, kHeaderSize) != std::string_view(kHeader, kHeaderSize)) {
        return err("not a protected blob");
    }
    const std::size_t body = kHeaderSize + kNonceSize;
    // The bytes between nonce and tag are the ciphertext. A 32-byte blob gives n = 0 and an empty
    // result once the tag checks out.
    const std::size_t n = blob.size() - body - kTagSize;
    std::string plain(n, '\0');
    std::string tag(blob.substr(body + n));
    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, u8(key), u8(blob.substr(kHeaderSize))) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, u8(blob), kHeaderSize) != 1 ||
        (n > 0 && EVP_DecryptUpdate(ctx.get(), u8(plain), &len, u8(blob.substr(body)), static_cast<int>(n)) != 1) ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1) {
        return crypto_error("decryption failed");
    }
    unsigned char end[16];
    // The tag is checked only in this final step. A failure means the key or the blob does not
    // match, and it is reported without OpenSSL's text.
    if (EVP_DecryptFinal_ex(ctx.get(), end, &len) != 1) {
        ERR_clear_error();
        return err("the protected data is damaged or was made for another user");
    }
    return plain;
}

}  // namespace qorvel::platform::secret_box
