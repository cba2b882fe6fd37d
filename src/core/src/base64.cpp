/*
 * Base64 encoding forwarded to the system cryptography layer, either as a new string or appended
 * to one.
 */
#include "qorvel/core/base64.h"

#include "qorvel/sys/crypto.h"

namespace qorvel {

std::string base64_encode(std::string_view bytes) { return sys::crypto::base64_encode(bytes); }

bool base64_append(std::string& out, std::string_view bytes) { return sys::crypto::base64_append(out, bytes); }

}  // namespace qorvel
