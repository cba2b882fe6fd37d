// The real store on Windows: DPAPI and the vault file in Local AppData.
#include "qorvel/session/session_store.h"

#include <gtest/gtest.h>

#include "qorvel/platform/folders.h"
#include "qorvel/testing/support.h"
#include "qorvel/testing/windows.h"

namespace fs = std::filesystem;
namespace qt = qorvel::testing;
using namespace qorvel::session;

TEST(SessionStoreWindows, SaveReplaceLoadClear) {
    qt::TempDir tmp("session-store");
    // A non-ASCII folder name under the temporary root checks that the store's path handling keeps
    // Unicode intact.
    const fs::path local = tmp / qt::utf8_path("ليلى") / "AppData" / "Local";
    fs::create_directories(local);
    qt::LocalAppDataOverride known;
    known.set(local.native());
    const auto app = qorvel::platform::app_data_dir();
    // The store is only tested when app_data_dir resolves to a folder directly under the
    // overridden Local AppData; otherwise the file would land elsewhere.
    if (!app || app->parent_path() != local) GTEST_SKIP() << "the system does not re-read the shell folders";

    const std::string first = R"({"accessToken":"first","user":{"name":"ليلى 🎧"}})";
    // Saved first and more than 5000 bytes long, so the shorter save after it must leave no tail
    // of it in the file.
    const std::string second = R"({"accessToken":")" + std::string(5000, 'x') + R"("})";
    ASSERT_TRUE(save_secure_session(second));
    ASSERT_TRUE(save_secure_session(first));  // replaces a longer file whole
    const auto stored = qt::read_file(*app / "session.vault");
    ASSERT_TRUE(stored);
    // The token text of the last save must not appear anywhere in the file, so the payload cannot
    // be stored readable.
    EXPECT_EQ(stored->find("first"), std::string::npos) << "stored in the clear";
    EXPECT_EQ(qt::list_names(*app), std::vector<std::string>{"session.vault"});  // no temporary left
    auto loaded = load_secure_session();
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->value_or("<none>"), first);

    ASSERT_TRUE(clear_secure_session());
    loaded = load_secure_session();
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_FALSE(loaded->has_value());
}
