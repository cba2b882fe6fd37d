// The real program with a small asset table of its own: a page whose inline
// script matches its hash, and one whose script was changed afterwards.
#include <brotli/encode.h>

#include <string>
#include <vector>

#include "qorvel/core/assets.h"
#include "qorvel/framework/qt/framework.h"
#include "shell.h"

using namespace qorvel;

namespace {

std::string br(const std::string& s) {
    size_t n = BrotliEncoderMaxCompressedSize(s.size()) + 16;
    std::string out(n, '\0');
    BrotliEncoderCompress(11, 22, BROTLI_MODE_TEXT, s.size(), reinterpret_cast<const uint8_t*>(s.data()), &n,
                          reinterpret_cast<uint8_t*>(out.data()));
    out.resize(n);
    return out;
}

const std::string kScript = "window.__inline = 'ran';";
const std::string kGood = "<!doctype html><html><head><meta charset=\"utf-8\"><title>fixture</title><script>" + kScript +
                          "</script></head><body>good</body></html>";
const std::string kTampered = "<!doctype html><html><head><meta charset=\"utf-8\"><title>tampered</title>"
                              "<script>window.__inline = 'changed';</script></head><body>tampered</body></html>";

struct Fixture {
    std::vector<std::string> keys{"/index.html", "/tampered.html"};
    std::vector<std::string> bodies{kGood, kTampered};
    std::vector<std::string> stored;
    std::vector<assets::Entry> entries;
    std::vector<std::string> hash_texts;
    std::vector<std::string_view> page_hashes;
    std::vector<assets::PageHashes> pages;
    assets::Table table{};

    Fixture() {
        for (auto& b : bodies) stored.push_back(br(b));
        for (size_t i = 0; i < keys.size(); ++i)
            entries.push_back({keys[i], reinterpret_cast<const uint8_t*>(stored[i].data()), stored[i].size(),
                               bodies[i].size()});
        // Both pages carry the hash of the original script.
        hash_texts.push_back(assets::hash_source(kScript));
        page_hashes.push_back(hash_texts[0]);
        pages.push_back({"/index.html", page_hashes.data(), 1});
        pages.push_back({"/tampered.html", page_hashes.data(), 1});
        table = assets::Table{entries.data(), entries.size(), nullptr, 0, pages.data(), pages.size()};
    }
};

}  // namespace

int main(int argc, char** argv) {
    fw::set_process_args(argc, argv);
    static Fixture fixture;
    shell::RunOptions opts;
    opts.create_context = []() -> Result<fw::Context> {
        auto ctx = shell::create_context();
        if (ctx) ctx->assets = &fixture.table;
        return ctx;
    };
    shell::run(opts);
}
