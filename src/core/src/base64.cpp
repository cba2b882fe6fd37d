#include "qorvel/core/base64.h"

#include "qorvel/platform/crypto.h"

namespace qorvel {

std::string base64_encode(std::string_view bytes) { return platform::crypto::base64_encode(bytes); }

void base64_append(std::string& out, std::string_view bytes) {
#ifdef _WIN32
    out += base64_encode(bytes);
#else
    const size_t at = out.size();
    out.resize(at + 4 * ((bytes.size() + 2) / 3));
    if (bytes.empty()) return;
    // Writes its terminating NUL into the string's own.
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at),
                    reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
#endif
}

}  // namespace qorvel
