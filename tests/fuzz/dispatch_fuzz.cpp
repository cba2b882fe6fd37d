// Command names and argument objects from the page: every known name gets
// exactly one reply, an unknown one none.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fake_app.h"
#include "fuzz_check.h"
#include "qorvel/commands/dispatcher.h"

namespace {

using namespace qorvel;

// Every body succeeds with a small fixed value.
class Bodies : public commands::CommandBodies {
public:
    Result<Json> run(std::string_view name, const Json&) override {
        if (name == "toggle_overlay_window") return Json(true);
        return Json(nullptr);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Input: the command name, a line feed, then the arguments: a JSON value
    // when it parses, raw bytes otherwise.
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const size_t nl = in.find('\n');
    const std::string_view name = in.substr(0, nl);
    const std::string_view body = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
    Json parsed = Json::parse(body, nullptr, false);
    const fw::Payload payload =
        parsed.is_discarded() ? fw::Payload(fw::RawBytes{std::string(body)}) : fw::Payload(std::move(parsed));
    test::FakeApp app;
    int replies = 0;
    fw::ReplySlot slot([&](bool, const Json&) { ++replies; });
    fw::CommandCall call{name, payload, "main", app, slot};
    Bodies bodies;
    const bool handled = commands::dispatch(call, bodies);
    FUZZ_CHECK(handled == commands::match_command(name).has_value());
    FUZZ_CHECK(replies == (handled ? 1 : 0));
    return 0;
}
