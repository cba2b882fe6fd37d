// Log filter directives and the line formatter: any directive text parses or
// is refused; any target and message give one JSON line that reads back.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "qorvel/core/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qorvel::log;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    // Input: directives, then a NUL, the target, a NUL and the message.
    const size_t a = in.find('\0');
    const std::string_view directives = in.substr(0, a);
    std::string_view target, message;
    if (a != std::string_view::npos) {
        const std::string_view rest = in.substr(a + 1);
        const size_t b = rest.find('\0');
        target = rest.substr(0, b);
        if (b != std::string_view::npos) message = rest.substr(b + 1);
    }
    const std::string directives_text(directives);
    const Filter filter = Filter::from_env_value(directives_text.c_str());
    for (int l = 0; l <= 4; ++l) (void)filter.enabled(Level(l), target);
    if (auto parsed = Filter::parse(directives)) {
        if (!parsed->max_level())
            for (int l = 0; l <= 4; ++l) FUZZ_CHECK(!parsed->enabled(Level(l), target));
    }

    Event e;
    e.level = Level(size % 5);
    e.target = target;
    e.message = message;
    e.fields.push_back({"detail", qorvel::Json(std::string(directives))});
    const std::string line = format_line(e, std::chrono::system_clock::time_point{} + std::chrono::microseconds(size));
    FUZZ_CHECK(line.find('\n') == std::string::npos);
    const qorvel::Json back = qorvel::Json::parse(line, nullptr, false);
    FUZZ_CHECK(back.is_object());
    return 0;
}
