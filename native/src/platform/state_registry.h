// The registry of shared state objects by type. States are registered once, during set-up
// on the UI thread, before the event loop starts; after that the registry is only read, so
// lookups from any thread need no lock.
#pragma once

#include <memory>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>

namespace tellora::platform {

class StateRegistry {
 public:
  // Registers `state` under its type. A second state of the same type is a programming error.
  template <class T>
  void manage(std::shared_ptr<T> state) {
    auto [_, inserted] = states_.emplace(std::type_index(typeid(T)), std::move(state));
    if (!inserted) throw std::logic_error("state registered twice");
  }

  // The state of type T, or null when none was registered.
  template <class T>
  std::shared_ptr<T> try_get() const {
    auto found = states_.find(std::type_index(typeid(T)));
    if (found == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(found->second);
  }

  // The state of type T; asking for one that was never registered is a programming error.
  template <class T>
  T& get() const {
    auto state = try_get<T>();
    if (!state) throw std::logic_error("state not registered");
    return *state;
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace tellora::platform
