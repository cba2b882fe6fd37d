// Loading whatever the vault file holds: an error or the text, never a crash;
// a UTF-8 text saved is loaded back unchanged.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_check.h"
#include "qorvel/text/unicode.h"
#include "qorvel/session/vault.h"

namespace {

namespace fs = std::filesystem;

// Blobs are "\xFF" + "A" + bytes; anything else does not open.
class FakeProtector : public qorvel::session::Protector {
public:
    qorvel::Result<std::string> protect(std::string_view bytes) override {
        return "\xFF"
               "A" +
               std::string(bytes);
    }
    qorvel::Result<std::string> unprotect(std::string_view blob) override {
        if (blob.size() < 2 || blob[0] != '\xFF' || blob[1] != 'A') return qorvel::err("The data is invalid.");
        return std::string(blob.substr(2));
    }
};

const fs::path& folder() {
    static const fs::path dir = [] {
        char tmpl[] = "/tmp/qorvel-vault-fuzz-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        fs::path p(tmpl);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(folder(), ec);
        });
        return p;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FakeProtector protector;
    qorvel::session::SessionVault vault([] { return folder(); }, protector);
    const std::string content(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(folder() / qorvel::session::kVaultFileName, std::ios::binary | std::ios::trunc);
        out << content;
    }
    (void)vault.load();
    // Session texts are UTF-8 (they come from JSON); load refuses any other.
    if (!qorvel::text::utf8_error(content) && vault.save(content)) {
        auto loaded = vault.load();
        FUZZ_CHECK(loaded && *loaded && **loaded == content);
    }
    return 0;
}
