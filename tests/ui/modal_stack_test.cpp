// The window's modal stack: whatever order layers open and close in, the
// highest-ranked open layer is on top and a closing one uncovers the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "ui/dialog.h"
#include "ui/modal_stack.h"

namespace {

using ui::ModalLayer;
using ui::ModalStack;

constexpr std::array<ModalLayer, ui::kModalLayerCount> kAll = {ModalLayer::dialog, ModalLayer::settings,
                                                               ModalLayer::tour, ModalLayer::palette};

// Every subset of the layers, pushed in every order, then popped in every
// order: the stack always lists the open ones in rank order.
TEST(ModalStack, EveryOpeningOrderKeepsTheRank) {
  for (unsigned mask = 1; mask < (1u << kAll.size()); ++mask) {
    std::vector<ModalLayer> chosen;
    for (std::size_t i = 0; i < kAll.size(); ++i) {
      if (mask & (1u << i)) chosen.push_back(kAll[i]);
    }
    std::vector<ModalLayer> pushOrder = chosen;
    do {
      std::vector<ModalLayer> popOrder = chosen;
      do {
        ModalStack stack;
        std::vector<ModalLayer> open;
        for (const ModalLayer layer : pushOrder) {
          stack.push(layer);
          open.push_back(layer);
          std::ranges::sort(open);
          ASSERT_TRUE(std::ranges::equal(stack.layers(), open));
          ASSERT_EQ(stack.top(), open.front());
        }
        stack.push(pushOrder.front());  // a second open changes nothing
        ASSERT_TRUE(std::ranges::equal(stack.layers(), open));
        for (const ModalLayer layer : popOrder) {
          stack.pop(layer);
          std::erase(open, layer);
          ASSERT_TRUE(std::ranges::equal(stack.layers(), open));
          ASSERT_EQ(stack.top(), open.empty() ? std::nullopt : std::optional(open.front()));
          ASSERT_FALSE(stack.holds(layer));
        }
      } while (std::ranges::next_permutation(popOrder).found);
    } while (std::ranges::next_permutation(pushOrder).found);
  }
}

TEST(ModalStack, PoppingALayerNotOpenChangesNothing) {
  ModalStack stack;
  stack.push(ModalLayer::palette);
  stack.pop(ModalLayer::dialog);
  ASSERT_EQ(stack.layers().size(), 1u);
  EXPECT_EQ(stack.top(), ModalLayer::palette);
}

// The dialog's opens and closes go through its seat: show, a prompt, hide
// and reset.
TEST(ModalStack, TheDialogPushesWhenShownAndPopsWhenHidden) {
  ModalStack stack;
  ui::Dialog dialog;
  dialog.seat.bind(stack);
  dialog.show();
  EXPECT_TRUE(dialog.visible);
  EXPECT_EQ(stack.top(), ModalLayer::dialog);
  dialog.hide();
  EXPECT_FALSE(dialog.visible);
  EXPECT_EQ(stack.top(), std::nullopt);
  dialog.openPrompt("Name:");
  EXPECT_EQ(stack.top(), ModalLayer::dialog);
  dialog.reset();
  EXPECT_EQ(stack.top(), std::nullopt);
}

}  // namespace
