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

// The script heap of each web process's page is collected in full once its old objects grow past
// a share of the heap's size after the last full collection, and never while that size is below a
// floor (the engine's is 32 MB). Objects a page left behind (a page shown before, the records it
// read) wait for that full collection, and the engine memory they hold waits with them: over a few
// page changes about 40 MB at 20,000 tracks. This lowers the floor to 16 MB for the web processes
// started from here on; a floor already set in the environment is kept. It changes the process's
// environment: call it before any other thread starts.
void setWebProcessScriptHeapFloor();

// A new web context on `manager` whose web processes give memory back as Korvel's do, with the
// cache model of a program that shows its own pages only. The caller owns the reference.
WebKitWebContext* newWebContext(WebKitWebsiteDataManager* manager);

}  // namespace korvel::shell
