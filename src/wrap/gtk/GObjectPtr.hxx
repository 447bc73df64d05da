#pragma once
// Owning handles for GLib/GObject values: one reference each, released on destruction.
#include <glib-object.h>

#include <memory>
#include <utility>

namespace korvel::gtk {

template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (a "transfer full" return value).
  static GObjectPtr adopt(T* p) { return GObjectPtr(p); }
  // Adds a reference of its own.
  static GObjectPtr share(T* p) { return GObjectPtr(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }
  GObjectPtr(GObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  ~GObjectPtr() { reset(); }
  void reset() {
    if (p_) g_object_unref(std::exchange(p_, nullptr));
  }
  T* get() const noexcept { return p_; }
  // Hands the reference over to the caller.
  T* release() noexcept { return std::exchange(p_, nullptr); }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  explicit GObjectPtr(T* p) : p_(p) {}
  T* p_ = nullptr;
};

// Releases a GLib value with the function of its kind.
template <auto Release>
struct GReleaser {
  template <class T>
  void operator()(T* p) const noexcept {
    Release(p);
  }
};
// A string GLib allocated.
using GString = std::unique_ptr<char, GReleaser<g_free>>;
using GErrorPtr = std::unique_ptr<GError, GReleaser<g_error_free>>;
using GBytesPtr = std::unique_ptr<GBytes, GReleaser<g_bytes_unref>>;
using GUriPtr = std::unique_ptr<GUri, GReleaser<g_uri_unref>>;

}  // namespace korvel::gtk
