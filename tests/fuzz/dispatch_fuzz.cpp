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
    Status window_minimize(fw::AppHandle&) override { return {}; }
    Status window_toggle_maximize(fw::AppHandle&) override { return {}; }
    Status window_close(fw::AppHandle&) override { return {}; }
    Result<bool> toggle_overlay_window(fw::AppHandle&, std::optional<bool> show) override { return show.value_or(true); }
    Status set_overlay_always_on_top(fw::AppHandle&, bool) override { return {}; }
    Status show_os_notification(fw::AppHandle&, const std::string&, const std::string&) override { return {}; }
    Json get_client_meta() override { return Json::object(); }
    std::optional<std::string> get_launch_deep_link() override { return std::nullopt; }
    Status register_deep_link_protocol() override { return {}; }
    Result<Json> save_instant_clip(fw::AppHandle&) override { return Json::object(); }
    Status save_secure_session(fw::AppHandle&, const std::string&) override { return {}; }
    Result<std::optional<std::string>> load_secure_session(fw::AppHandle&) override {
        return std::optional<std::string>();
    }
    Status clear_secure_session(fw::AppHandle&) override { return {}; }
    Status install_update(const std::string&, const std::optional<std::string>&) override { return {}; }
    Json get_desktop_sources() override { return Json::array(); }
    Json run_path_b_benchmarks() override { return Json::array(); }
    Result<Json> get_process_tree_perf() override { return Json::object(); }
    Json get_active_game() override { return nullptr; }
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
    const fw::Payload payload = parsed.is_discarded() ? fw::Payload(fw::RawBytes{std::string(body)})
                                                      : fw::Payload(std::move(parsed));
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
