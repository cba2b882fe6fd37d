/*
 * Runs the start-up path with failing seams in death tests that check exit code 101 and the exact
 * stderr text. It also checks the configuration create_context builds for the main window, the
 * icon, the permissions, the security settings and the assets.
 */
#include <gtest/gtest.h>

#include "shell.h"

using namespace qorvel;

TEST(StartupDeathTest, FailingContextEndsWith101AndOneLine) {
    // The threadsafe style re-runs the test binary for the child process, which suits run's extra
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    shell::RunOptions opts;
    opts.create_context = []() -> Result<fw::Context> { return err("invalid built-in URL"); };
    // The pattern requires exactly the create_context line, then fatal_exit's line, and nothing
    // after them.
    EXPECT_EXIT(shell::run(opts), testing::ExitedWithCode(101),
                "create_context: invalid built-in URL\nfailed to create the generated application context\n$");
}

TEST(StartupDeathTest, ContextThreadThatCannotBeCreatedEndsWith101) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    shell::RunOptions opts;
    opts.context_stack_bytes = static_cast<size_t>(1) << 60;  // no system grants this
    // Only the error text after the colon varies, and .+ requires it to be non-empty.
    EXPECT_EXIT(shell::run(opts), testing::ExitedWithCode(101), "^unable to create thread with 8MiB stack: .+\n$");
}

TEST(Startup, ContextCarriesTheConfiguredMainWindow) {
    auto ctx = shell::create_context();
    ASSERT_TRUE(ctx.ok()) << ctx.error();
    ASSERT_EQ(ctx->config.windows.size(), 1u);
    const auto& w = ctx->config.windows[0];
    EXPECT_EQ(w.def.label, "main");
    EXPECT_EQ(w.def.title, "قورفل — Qorvel");
    EXPECT_EQ(w.def.width, 1240);
    EXPECT_EQ(w.def.height, 820);
    EXPECT_EQ(w.def.min_width, 900);
    EXPECT_EQ(w.def.min_height, 620);
    EXPECT_TRUE(w.fit) << "the main window's first size fits the screen";
    EXPECT_FALSE(w.def.decorations);
    EXPECT_FALSE(w.devtools);
    EXPECT_TRUE(w.create);
    ASSERT_TRUE(ctx->default_icon.has_value());
    EXPECT_EQ(ctx->default_icon->width, 32u);
    EXPECT_EQ(ctx->default_icon->rgba.size(), 32u * 32u * 4u);
    // 118 resolved capabilities; adding or removing one changes this count.
    EXPECT_EQ(ctx->acl.size(), 118u);
    EXPECT_NE(ctx->config.csp.find("script-src 'self'"), std::string::npos);
    EXPECT_TRUE(ctx->config.dev_url.empty());  // release builds never use the dev server
    EXPECT_EQ(ctx->config.app_scheme, "qorvel-app");
    EXPECT_EQ(ctx->config.app_host, "qorvel.localhost");
    EXPECT_EQ(ctx->config.organization_domain, "qorvel.com");
    EXPECT_EQ(ctx->config.screen_share_prompt.title, "مشاركة الشاشة — Share screen");
    ASSERT_NE(ctx->assets, nullptr);
    EXPECT_NE(assets::find(*ctx->assets, "/index.html"), nullptr);
}
