#include "wrap/gtk/MainThread.hxx"

#include <glib.h>

namespace korvel::gtk {

void postToMainThread(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  // An idle source at default priority: dispatched after what is already queued, never inline.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace korvel::gtk
