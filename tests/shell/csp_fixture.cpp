// The real program with a small asset table of its own: a page whose inline
// script matches its hash, and one whose script was changed afterwards.
#include <string>

#include "qorvel/assetgen/pack.h"
#include "qorvel/core/assets.h"
#include "qorvel/framework/qt/framework.h"
#include "shell.h"

using namespace qorvel;

namespace {

const std::string kScript = "window.__inline = 'ran';";
const std::string kGood = "<!doctype html><html><head><meta charset=\"utf-8\"><title>fixture</title><script>" +
                          kScript + "</script></head><body>good</body></html>";
const std::string kTampered =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>tampered</title>"
    "<script>window.__inline = 'changed';</script></head><body>tampered</body></html>";

// Both pages carry the hash of the original script.
assetgen::MemoryTable& fixture() {
    static assetgen::MemoryTable table(
        {{"/index.html", kGood}, {"/tampered.html", kTampered}}, {},
        {{"/index.html", {assets::hash_source(kScript)}}, {"/tampered.html", {assets::hash_source(kScript)}}});
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    fw::set_process_args(argc, argv);
    shell::RunOptions opts;
    opts.create_context = []() -> Result<fw::Context> {
        auto ctx = shell::create_context();
        if (ctx) ctx->assets = &fixture().table;
        return ctx;
    };
    shell::run(opts);
}
