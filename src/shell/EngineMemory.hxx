#pragma once
// How the web engine's processes give memory back: the web context with the memory-pressure
// settings of its web processes and its cache model. Korvel's window and the benchmark's bare web
// view (bench/window) make theirs here, so the engine's floor is measured with Korvel's settings.
// Main thread only.
typedef struct _WebKitMemoryPressureSettings WebKitMemoryPressureSettings;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebsiteDataManager WebKitWebsiteDataManager;

namespace korvel::shell {

// The web processes' memory-pressure settings: they free caches and collect garbage above half of
// a 300 MB budget, harder above three quarters, and are never killed. The caller frees them.
WebKitMemoryPressureSettings* webProcessPressureSettings();

// A new web context on `manager` whose web processes give memory back as Korvel's do, with the
// cache model of a program that shows its own pages only. The caller owns the reference.
WebKitWebContext* newWebContext(WebKitWebsiteDataManager* manager);

}  // namespace korvel::shell
