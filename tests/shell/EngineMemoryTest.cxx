#include "shell/EngineMemory.hxx"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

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

}  // namespace korvel::shell
