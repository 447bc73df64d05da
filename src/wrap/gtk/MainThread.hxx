#pragma once
// Runs work on the GTK main thread from any thread, in the order of the calls.
#include <functional>

namespace korvel::gtk {

// Queues `fn` on the default main context; never blocks, never runs `fn` inline.
void postToMainThread(std::function<void()> fn);

}  // namespace korvel::gtk
