// The buffer's change signal: an ordered list of listeners, each a context and
// a callback, called in subscription order after every announced change.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace core {

class Signal {
 public:
  struct Listener {
    const void* context;
    std::function<void()> callback;
  };

  void subscribe(const void* context, std::function<void()> callback) {
    listeners_.push_back({context, std::move(callback)});
  }
  // Removes every listener subscribed with `context`.
  void removeByContext(const void* context) {
    std::erase_if(listeners_, [context](const Listener& l) { return l.context == context; });
  }
  void announce() const {
    for (const auto& l : listeners_) l.callback();
  }
  std::size_t size() const noexcept { return listeners_.size(); }

 private:
  std::vector<Listener> listeners_;
};

}  // namespace core
