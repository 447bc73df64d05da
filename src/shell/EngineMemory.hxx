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

// A page's script heap collects its young objects often and its old ones (a page shown before and
// left, the records it read, and the engine memory those hold) in a full collection, which the
// engine starts on a timer once enough is expected to be reclaimed, at a share of the time that
// grows with the megabytes to reclaim up to its cap of 5%. At the engine's own share per megabyte
// the timer may wait past 160 MB of garbage: on a loaded machine a page's heap then went through
// 20 page changes with no full collection and its process held about 50 MB more. This gives the
// full collection ten times that share per megabyte (the cap reached at 16 MB) for the web
// processes started from here on; a share already set in the environment is kept. It changes the
// process's environment: call it before any other thread starts.
void setWebProcessFullCollectionShare();

// A new web context on `manager` whose web processes give memory back as Korvel's do, with the
// cache model of a program that shows its own pages only. The caller owns the reference.
WebKitWebContext* newWebContext(WebKitWebsiteDataManager* manager);

}  // namespace korvel::shell
