#include "shell/EngineMemory.hxx"

#include <glib.h>
#include <webkit2/webkit2.h>

namespace korvel::shell {

namespace {

// The web process's memory budget, in MB.
constexpr guint kWebProcessMemoryLimitMb = 300;

// The script engine reads its options from the environment of the process it runs in; a web
// process has the environment of the program at the time the engine starts it.
constexpr const char* kFullCollectionShareVariable = "JSC_percentCPUPerMBForFullTimer";
// the engine's share per megabyte is 0.0003125, capped at 0.05
constexpr const char* kFullCollectionShare = "0.003125";

}  // namespace

void setWebProcessFullCollectionShare() { g_setenv(kFullCollectionShareVariable, kFullCollectionShare, FALSE); }

WebKitMemoryPressureSettings* webProcessPressureSettings() {
  auto* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, kWebProcessMemoryLimitMb);
  // The engine refuses a conservative threshold that is not below the strict one in force, whose
  // default is 0.5: the strict threshold goes first, or the conservative one of 0.5 is dropped.
  webkit_memory_pressure_settings_set_strict_threshold(settings, 0.75);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, 0.5);
  return settings;
}

WebKitWebContext* newWebContext(WebKitWebsiteDataManager* manager) {
  auto* pressure = webProcessPressureSettings();
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                  "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

}  // namespace korvel::shell
