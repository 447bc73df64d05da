#include "shell/EngineMemory.hxx"

#include <glib.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace korvel::shell {

// Each threshold is checked against the others as it is set: set in the wrong order, the
// conservative one was refused and the engine's default (a third of the budget) stayed.
TEST(EngineMemoryTest, WebProcessesGetEveryThresholdAskedFor) {
  auto* settings = webProcessPressureSettings();
  EXPECT_EQ(webkit_memory_pressure_settings_get_memory_limit(settings), 300u);
  EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_conservative_threshold(settings), 0.5);
  EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_strict_threshold(settings), 0.75);
  EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_kill_threshold(settings), 0.0);
  webkit_memory_pressure_settings_free(settings);
}

// The share reaches the web processes through the environment: set when nothing is there, and a
// value the person running Korvel (or a benchmark) put there wins.
TEST(EngineMemoryTest, TheFullCollectionShareIsSetUnlessAlreadyGiven) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
    std::string after;
  };
  const Case cases[] = {
      {"unset", std::nullopt, "0.003125"},
      {"given the engine's own", "0.0003125", "0.0003125"},
      {"given larger", "0.05", "0.05"},
  };
  const char* variable = "JSC_percentCPUPerMBForFullTimer";
  std::optional<std::string> outside;
  if (const char* value = g_getenv(variable)) outside = value;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before)
      g_setenv(variable, c.before->c_str(), TRUE);
    else
      g_unsetenv(variable);
    setWebProcessFullCollectionShare();
    const char* value = g_getenv(variable);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value), c.after);
    // once set, a second call changes nothing
    setWebProcessFullCollectionShare();
    EXPECT_EQ(std::string(g_getenv(variable)), c.after);
  }
  if (outside)
    g_setenv(variable, outside->c_str(), TRUE);
  else
    g_unsetenv(variable);
}

}  // namespace korvel::shell
