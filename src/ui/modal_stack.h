// The window's modal layers: while one is open it takes every event, typed
// text included. They form one stack: a layer pushes itself when it opens
// and pops itself when it closes, and the top takes the events.
//
// The layers have one rank, top first: a modal dialog over the settings
// dialog over the tour over the command palette. A dialog is a question or
// a notice the writer must answer (the quit question, a failed write), so it
// shows over whatever else is open and takes the keys until answered. A
// layer that opens while a higher-ranked one is open (the palette under a
// notice) goes in beneath it and waits; a layer that closes uncovers the
// next.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ui {

// In rank order, top first.
enum class ModalLayer : std::uint8_t { dialog, settings, tour, palette };
inline constexpr std::size_t kModalLayerCount = 4;

class ModalStack {
 public:
  // `layer` opened: it goes in under every higher-ranked open layer. A
  // layer already on the stack stays where it is.
  constexpr void push(ModalLayer layer) noexcept {
    if (holds(layer)) return;
    std::size_t at = 0;
    while (at < count_ && open_[at] < layer) ++at;
    for (std::size_t i = count_; i > at; --i) open_[i] = open_[i - 1];
    open_[at] = layer;
    ++count_;
  }
  // `layer` closed; nothing when it was not on the stack.
  constexpr void pop(ModalLayer layer) noexcept {
    std::size_t at = 0;
    while (at < count_ && open_[at] != layer) ++at;
    if (at == count_) return;
    for (std::size_t i = at + 1; i < count_; ++i) open_[i - 1] = open_[i];
    --count_;
  }
  constexpr bool holds(ModalLayer layer) const noexcept {
    for (std::size_t i = 0; i < count_; ++i) {
      if (open_[i] == layer) return true;
    }
    return false;
  }
  // The layer that takes the events; none with no layer open.
  constexpr std::optional<ModalLayer> top() const noexcept {
    return count_ == 0 ? std::nullopt : std::optional<ModalLayer>(open_[0]);
  }
  // The open layers, top first.
  constexpr std::span<const ModalLayer> layers() const noexcept { return {open_.data(), count_}; }

 private:
  std::array<ModalLayer, kModalLayerCount> open_{};
  std::size_t count_ = 0;
};

// A layer's seat on the window's stack, kept by the layer's widget: the
// widget's open pushes through it and its close pops. A widget alone (in a
// test of its own) has no stack to push on.
class ModalSeat {
 public:
  explicit constexpr ModalSeat(ModalLayer layer) noexcept : layer_(layer) {}
  // Seats the layer on `stack`.
  constexpr void bind(ModalStack& stack) noexcept { stack_ = &stack; }
  constexpr void opened() noexcept {
    if (stack_) stack_->push(layer_);
  }
  constexpr void closed() noexcept {
    if (stack_) stack_->pop(layer_);
  }

 private:
  ModalStack* stack_ = nullptr;
  ModalLayer layer_;
};

}  // namespace ui
