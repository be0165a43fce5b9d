// A process-wide list of hooks that families register while their routes are registered, one per
// name (registering a name again replaces its entry). Readers take a copy, so a hook never runs
// under the registry's lock.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ztv::core {

template <typename Entry>  // Entry has a `std::string name`
class NamedRegistry {
 public:
  void add(Entry entry) {
    std::lock_guard lock(mutex_);
    for (auto& e : entries_) {
      if (e.name == entry.name) {
        e = std::move(entry);
        return;
      }
    }
    entries_.push_back(std::move(entry));
  }

  [[nodiscard]] std::vector<Entry> snapshot() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace ztv::core
