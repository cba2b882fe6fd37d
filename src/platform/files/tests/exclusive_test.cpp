// Never-overwrite creation, the same on both systems.
#include <cerrno>
#include <functional>

#include <gtest/gtest.h>

#include "qorvel/platform/files.h"
#include "qorvel/testing/support.h"

namespace fs = std::filesystem;
using namespace qorvel::platform;
namespace qt = qorvel::testing;

// Runs both exclusive creators through the same cases. Each creator gets a fresh folder holding an
// existing file and a subfolder.
TEST(ExclusiveCreation, CreatesOnlyWhatDidNotExist) {
    const std::pair<const char*, std::function<std::FILE*(const fs::path&)>> creators[] = {
        {"open_file wbx", [](const fs::path& p) { return open_file(p, "wbx"); }},
        {"create_private_file", [](const fs::path& p) { return create_private_file(p); }},
    };
    for (const auto& [what, create] : creators) {
        qt::TempDir dir("exclusive");
        ASSERT_TRUE(qt::write_file(dir / "clip.png", "existing picture"));
        fs::create_directory(dir / "folder");
        struct Case {
            fs::path path;
            int error;  // 0: created
        };
        // New names, ASCII or not, are created. An existing file or folder name gives EEXIST, and
        // a name under a missing folder gives ENOENT.
        const Case cases[] = {
            {dir / "fresh.png", 0},     {dir / qt::utf8_path("لقطة 🎬.png"), 0},
            {dir / "clip.png", EEXIST},  // kept whole: never opened for writing
            {dir / "folder", EEXIST},   {dir / "missing" / "x.png", ENOENT},
        };
        for (const auto& c : cases) {
            // Cleared so that the errno checked below is the one this call set.
            errno = 0;
            std::FILE* f = create(c.path);
            if (c.error == 0) {
                ASSERT_NE(f, nullptr) << what << " " << c.path;
                EXPECT_EQ(std::fwrite("new", 1, 3, f), 3u);
                EXPECT_EQ(sync_file(f), 0);
                EXPECT_EQ(std::fclose(f), 0);
                EXPECT_EQ(qt::read_file(c.path), "new");
                errno = 0;
                // A second creation of the name just written must fail with EEXIST and keep the
                // three bytes already written.
                EXPECT_EQ(create(c.path), nullptr) << what << ": a second creation of one name";
                EXPECT_EQ(errno, EEXIST);
                EXPECT_EQ(qt::read_file(c.path), "new");
            } else {
                EXPECT_EQ(f, nullptr) << what << " " << c.path;
                // Closed if it was opened by mistake, so the loop goes on without leaking a
                // handle.
                if (f) std::fclose(f);
                EXPECT_EQ(errno, c.error) << what << " " << c.path;
            }
        }
        // The existing file survives every attempt with its content intact.
        EXPECT_EQ(qt::read_file(dir / "clip.png"), "existing picture") << what;
    }
}
