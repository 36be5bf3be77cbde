// The window's modal layers: while one is open it takes every event, typed
// text included. A layer is an object that takes keys, text and the pointer
// and paints itself; it is pushed on the window's one stack when it opens and
// popped when it closes, and the top takes the events. Nothing routes by
// which layer it is: the router hands the event to the top, the painter
// asks each open layer to paint, the lowest first.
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
#include <span>

#include "config/theme.h"
#include "platform/event.h"
#include "rendering/canvas.h"
#include "ui/rect.h"
#include "utils/result.h"

namespace ui {

// Where a layer goes in when it opens, top first. It orders the stack only.
enum class ModalRank : std::uint8_t { dialog, settings, tour, palette };

class ModalLayer {
 public:
  explicit constexpr ModalLayer(ModalRank rank) noexcept : rank_(rank) {}
  virtual ~ModalLayer() = default;
  ModalLayer(const ModalLayer&) = delete;
  ModalLayer& operator=(const ModalLayer&) = delete;

  ModalRank rank() const noexcept { return rank_; }

  // A key press, while the layer is on top; `window` is the window's
  // rectangle the layer was painted in.
  virtual void key(const platform::Event& e, const Rect& window) = 0;
  // Typed text, while the layer is on top.
  virtual void text(const platform::Event& e, const Rect& window) = 0;
  // A press, release, motion or turn of the wheel, while the layer is on top.
  virtual void pointer(const platform::Event& e, const Rect& window) = 0;
  // Paints the layer over the window.
  virtual Result<void> paint(rendering::Canvas& canvas, const Rect& window, const config::Theme& theme) = 0;

  // Hands `e` to key, text or pointer by what kind of event it is; the
  // others pass by.
  void take(const platform::Event& e, const Rect& window) {
    using platform::EventType;
    switch (e.type) {
      case EventType::key_down: key(e, window); break;
      case EventType::text_input: text(e, window); break;
      case EventType::mouse_down:
      case EventType::mouse_up:
      case EventType::mouse_motion:
      case EventType::mouse_wheel: pointer(e, window); break;
      default: break;
    }
  }

 private:
  ModalRank rank_;
};

class ModalStack {
 public:
  // The most layers open at once: one of each rank.
  static constexpr std::size_t kCapacity = 4;

  // `layer` opened: it goes in under every higher-ranked open layer. A
  // layer already on the stack stays where it is.
  constexpr void push(ModalLayer& layer) noexcept {
    if (holds(layer) || count_ == kCapacity) return;
    std::size_t at = 0;
    while (at < count_ && open_[at]->rank() < layer.rank()) ++at;
    for (std::size_t i = count_; i > at; --i) open_[i] = open_[i - 1];
    open_[at] = &layer;
    ++count_;
  }
  // `layer` closed; nothing when it was not on the stack.
  constexpr void pop(const ModalLayer& layer) noexcept {
    std::size_t at = 0;
    while (at < count_ && open_[at] != &layer) ++at;
    if (at == count_) return;
    for (std::size_t i = at + 1; i < count_; ++i) open_[i - 1] = open_[i];
    --count_;
  }
  constexpr bool holds(const ModalLayer& layer) const noexcept {
    for (std::size_t i = 0; i < count_; ++i) {
      if (open_[i] == &layer) return true;
    }
    return false;
  }
  // The layer that takes the events; none with no layer open.
  constexpr ModalLayer* top() const noexcept { return count_ == 0 ? nullptr : open_[0]; }
  // The open layers, top first.
  constexpr std::span<ModalLayer* const> layers() const noexcept { return {open_.data(), count_}; }

 private:
  std::array<ModalLayer*, kCapacity> open_{};
  std::size_t count_ = 0;
};

// A layer's seat on the window's stack, kept by the layer's widget: the
// widget's open pushes the layer object through it and its close pops it. A
// widget alone (in a test of its own) has no stack to push on.
class ModalSeat {
 public:
  // Seats `layer`, the widget's layer object, on `stack`.
  constexpr void bind(ModalStack& stack, ModalLayer& layer) noexcept {
    stack_ = &stack;
    layer_ = &layer;
  }
  constexpr void opened() noexcept {
    if (stack_) stack_->push(*layer_);
  }
  constexpr void closed() noexcept {
    if (stack_) stack_->pop(*layer_);
  }

 private:
  ModalStack* stack_ = nullptr;
  ModalLayer* layer_ = nullptr;
};

}  // namespace ui
