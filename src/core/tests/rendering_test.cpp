/*
 * Tests choose, which turns the rendering setting into a mode and calls the display probe only
 * when it has to.
 */
#include "qorvel/core/rendering.h"

#include <gtest/gtest.h>

using namespace qorvel::rendering;

TEST(Rendering, SettingWinsAndAutoFollowsTheDisplay) {
    struct Case {
        const char* setting;
        DisplayGl display;
        Mode mode;
        // Only the exact names gpu and software skip the probe. Any other text, the empty one
        // included, probes. Only a software-only display then gives software; an unknown display
        // gives gpu.
        bool probed;
    } cases[] = {
        {"gpu", DisplayGl::software_only, Mode::gpu, false},
        {"software", DisplayGl::hardware, Mode::software, false},
        {"auto", DisplayGl::software_only, Mode::software, true},
        {"auto", DisplayGl::hardware, Mode::gpu, true},
        {"auto", DisplayGl::unknown, Mode::gpu, true},
        {"", DisplayGl::software_only, Mode::software, true},
        {"Software", DisplayGl::hardware, Mode::gpu, true},  // names are exact; anything else is auto
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + "/" + std::to_string(int(c.display)));
        bool probed = false;
        EXPECT_EQ(choose(c.setting,
                         [&] {
                             probed = true;
                             return c.display;
                         }),
                  c.mode);
        EXPECT_EQ(probed, c.probed);
    }
}
