// The window's modal stack: whatever order layers open and close in, the
// highest-ranked open layer is on top and a closing one uncovers the next;
// the top layer object takes an event by what kind it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "ui/dialog.h"
#include "ui/modal_stack.h"

namespace {

using platform::Event;
using platform::EventType;
using ui::ModalLayer;
using ui::ModalRank;
using ui::ModalStack;

// A layer that counts what it was handed.
class CountingLayer final : public ModalLayer {
 public:
  explicit CountingLayer(ModalRank rank) : ModalLayer(rank) {}
  void key(const Event&, const ui::Rect&) override { ++keys; }
  void text(const Event&, const ui::Rect&) override { ++texts; }
  void pointer(const Event&, const ui::Rect&) override { ++pointers; }
  Result<void> paint(rendering::Canvas&, const ui::Rect&, const config::Theme&) override { return {}; }
  int keys = 0;
  int texts = 0;
  int pointers = 0;
};

struct Layers {
  CountingLayer dialog{ModalRank::dialog};
  CountingLayer settings{ModalRank::settings};
  CountingLayer tour{ModalRank::tour};
  CountingLayer palette{ModalRank::palette};
  // In rank order, top first.
  std::array<ModalLayer*, 4> all() { return {&dialog, &settings, &tour, &palette}; }
};

bool byRank(const ModalLayer* a, const ModalLayer* b) { return a->rank() < b->rank(); }

// Every subset of the layers, pushed in every order, then popped in every
// order: the stack always lists the open ones in rank order.
TEST(ModalStack, EveryOpeningOrderKeepsTheRank) {
  Layers layers;
  const auto all = layers.all();
  for (unsigned mask = 1; mask < (1u << all.size()); ++mask) {
    std::vector<ModalLayer*> chosen;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (mask & (1u << i)) chosen.push_back(all[i]);
    }
    std::vector<ModalLayer*> pushOrder = chosen;
    do {
      std::vector<ModalLayer*> popOrder = chosen;
      do {
        ModalStack stack;
        std::vector<ModalLayer*> open;
        for (ModalLayer* layer : pushOrder) {
          stack.push(*layer);
          open.push_back(layer);
          std::ranges::sort(open, byRank);
          ASSERT_TRUE(std::ranges::equal(stack.layers(), open));
          ASSERT_EQ(stack.top(), open.front());
        }
        stack.push(*pushOrder.front());  // a second open changes nothing
        ASSERT_TRUE(std::ranges::equal(stack.layers(), open));
        for (ModalLayer* layer : popOrder) {
          stack.pop(*layer);
          std::erase(open, layer);
          ASSERT_TRUE(std::ranges::equal(stack.layers(), open));
          ASSERT_EQ(stack.top(), open.empty() ? nullptr : open.front());
          ASSERT_FALSE(stack.holds(*layer));
        }
      } while (std::ranges::next_permutation(popOrder).found);
    } while (std::ranges::next_permutation(pushOrder).found);
  }
}

TEST(ModalStack, PoppingALayerNotOpenChangesNothing) {
  Layers layers;
  ModalStack stack;
  stack.push(layers.palette);
  stack.pop(layers.dialog);
  ASSERT_EQ(stack.layers().size(), 1u);
  EXPECT_EQ(stack.top(), &layers.palette);
}

// The dialog's opens and closes go through its seat: show, a prompt, hide
// and reset.
TEST(ModalStack, TheDialogPushesWhenShownAndPopsWhenHidden) {
  Layers layers;
  ModalStack stack;
  ui::Dialog dialog;
  dialog.seat.bind(stack, layers.dialog);
  dialog.show();
  EXPECT_TRUE(dialog.visible);
  EXPECT_EQ(stack.top(), &layers.dialog);
  dialog.hide();
  EXPECT_FALSE(dialog.visible);
  EXPECT_EQ(stack.top(), nullptr);
  dialog.openPrompt("Name:");
  EXPECT_EQ(stack.top(), &layers.dialog);
  dialog.reset();
  EXPECT_EQ(stack.top(), nullptr);
}

// A layer takes a key press as a key, typed text as text, and presses,
// releases, motion and the wheel as the pointer; nothing else.
TEST(ModalLayer, TakesEachEventByItsKind) {
  struct Case {
    EventType type;
    int keys, texts, pointers;
  };
  const Case cases[] = {
      {EventType::key_down, 1, 0, 0},     {EventType::text_input, 0, 1, 0},  {EventType::mouse_down, 0, 0, 1},
      {EventType::mouse_up, 0, 0, 1},     {EventType::mouse_motion, 0, 0, 1}, {EventType::mouse_wheel, 0, 0, 1},
      {EventType::key_up, 0, 0, 0},       {EventType::window_resized, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CountingLayer layer(ModalRank::dialog);
    Event e;
    e.type = c.type;
    layer.take(e, ui::Rect{});
    EXPECT_EQ(layer.keys, c.keys) << static_cast<int>(c.type);
    EXPECT_EQ(layer.texts, c.texts) << static_cast<int>(c.type);
    EXPECT_EQ(layer.pointers, c.pointers) << static_cast<int>(c.type);
  }
}

}  // namespace
