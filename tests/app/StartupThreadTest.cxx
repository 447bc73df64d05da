/*
 * Checks that the startup thread offers a large enough stack and hands back the context built on
 * it, and that an exception during the build ends the process.
 */
#include "app/StartupThread.hxx"

#include <gtest/gtest.h>

#include <pthread.h>

using namespace korvel;

namespace {
shell::EmbeddedAssetTable emptyTable() { return {nullptr, 0, nullptr}; }
}  // namespace

TEST(StartupThread, BuildsTheContextOnAnEightMebibyteStack) {
  std::size_t stack = 0;
  auto context = app::buildOnStartupThread([&] {
    pthread_attr_t attr;
    // Asked inside the callback, because pthread_self() must name the startup thread and not the
    // test's own.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return shell::buildApplicationContext(emptyTable());
  });
  EXPECT_GE(stack, app::kStartupStackBytes);
  EXPECT_EQ(context.product.version.text(), "0.9.4");
  EXPECT_EQ(context.config.windows.at(0).label, "main");
  EXPECT_EQ(context.config.deepLinkSchemes, std::vector<std::string>{"korvel"});
  EXPECT_EQ(context.config.updater.pubkey.size(), 152u);
}

TEST(StartupThreadDeathTest, FailedContextEndsTheProcessWithCode101) {
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test run, and
  // matches the message against the child's stderr.
  EXPECT_EXIT(app::buildOnStartupThread([]() -> shell::ApplicationContext { throw std::runtime_error("bad literal"); }),
              ::testing::ExitedWithCode(101), "application context failed during its creation");
}
