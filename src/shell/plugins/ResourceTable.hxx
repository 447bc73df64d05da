#pragma once
// Resources the page holds by number between calls: open files of the file-system plugin, HTTP
// requests and response bodies of the HTTP plugin. `plugin:resources|close {rid}` drops one.
// Thread-safe.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace korvel::shell {

class Resource {
 public:
  virtual ~Resource() = default;
  // Called once when the page closes the resource (or its owner drops it); releases what it holds.
  virtual void close() {}
};

class ResourceTable {
 public:
  std::uint32_t add(std::shared_ptr<Resource> resource) {
    std::lock_guard lock(mutex_);
    auto rid = next_++;
    items_.emplace(rid, std::move(resource));
    return rid;
  }
  // The resource of that number if it is a T, else nullptr.
  template <class T>
  std::shared_ptr<T> get(std::uint32_t rid) const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(rid);
    return it == items_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
  }
  // Removes and closes the resource; false when there is none of that number.
  bool close(std::uint32_t rid) {
    std::shared_ptr<Resource> r;
    {
      std::lock_guard lock(mutex_);
      auto it = items_.find(rid);
      if (it == items_.end()) return false;
      r = std::move(it->second);
      items_.erase(it);
    }
    r->close();
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, std::shared_ptr<Resource>> items_;
};

}  // namespace korvel::shell
