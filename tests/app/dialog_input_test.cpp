// Keys, text and the pointer on the modal dialog in its five layouts: the
// answer each leaves, and that nothing reaches the panels behind it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_fixture.h"
#include "app/dialog_input.h"
#include "log/log.h"
#include "support/app_peer.h"

namespace {

using apptest::LoggedAppTest;
using app::DialogResult;
using ui::DialogButton;
using Layout = ui::Dialog::Layout;
using testsupport::peer;

// Each test feeds key, text and pointer events through the app and then reads the overlay state
// through `peer`. One dialog object and one result slot serve the whole test, so `open` has to
// come before each new round.
class DialogInputTest : public LoggedAppTest {
 protected:

  // Returns the app's own dialog, not a copy, so a reference kept from an earlier call names the
  // newly opened dialog too. Rows, lines and the selected row are not parameters; callers fill
  // them in afterwards, before the next frame is drawn.
  ui::Dialog& open(Layout layout, std::vector<DialogButton> buttons = {}) {
    ui::Dialog& d = peer(app).overlays.dialog;
    d.reset();
    d.layout = layout;
    d.title = "Question?";
    d.buttons = std::move(buttons);
    d.show();
    // Clears the answer of the previous round; otherwise a later check of `result()` could pass on
    // a stale one.
    peer(app).overlays.dialog_result = {};
    return d;
  }
  // The middle of a drawn text, found on the last frame.
  std::pair<float, float> centreOf(std::string_view text) {
    // Draws first, so that what was set since the last frame is there to be found. Only x is the
    // middle of the text; y is a fixed 4 below the run's own y.
    frame();
    auto run = findText(text);
    EXPECT_TRUE(run) << text;
    // The failure is already recorded by EXPECT_TRUE, as ASSERT_TRUE cannot be used in a function
    // that returns a value. The early return keeps the empty run from being read.
    if (!run) return {0, 0};
    const float w = canvas->measureText(rendering::FontSlot::ui, text);
    return {run->x + w / 2, run->y + 4};
  }
  void keypadEnter() {
    platform::Event e = apptest::keyEvent("return");
    // The event is that of Return with just the scancode replaced, which lets the test tell
    // whether the keypad key is accepted as well.
    e.scancode = 88;
    send(e);
  }
  const DialogResult& result() const { return peer(app).overlays.dialog_result; }
};

TEST_F(DialogInputTest, ConfirmationKeysAndClicks) {
  struct Case {
    const char* name;
    std::vector<DialogButton> buttons;
    std::string act;  // "return", "enter" (keypad), "escape" or a button label to click
    // False means that the dialog must close without leaving an answer; `kind` and `button` are
    // then not compared.
    bool ready;
    DialogResult::Kind kind;
    DialogButton button;
  };
  // The keypad case puts `no` before `yes`, so the expected `no` shows that position decides and
  // not the meaning of the button.
  const std::vector<Case> cases = {
      {"return takes the first button", {DialogButton::save, DialogButton::cancel}, "return",
       true, DialogResult::Kind::button, DialogButton::save},
      {"keypad enter too", {DialogButton::no, DialogButton::yes}, "enter", true,
       DialogResult::Kind::button, DialogButton::no},
      {"escape cancels", {DialogButton::ok}, "escape", true, DialogResult::Kind::cancelled,
       DialogButton::ok},
      {"return without buttons closes only", {}, "return", false,
       DialogResult::Kind::cancelled, DialogButton::ok},
      {"click on the drawn button", {DialogButton::save, DialogButton::close_without_saving, DialogButton::cancel},
       "Close Without Saving",
       true, DialogResult::Kind::button, DialogButton::close_without_saving},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(Layout::message, c.buttons);
    if (c.act == "return" || c.act == "escape") {
      key(c.act);
    } else if (c.act == "enter") {
      keypadEnter();
    } else {
      auto [x, y] = centreOf(c.act);
      click(x, y);
    }
    EXPECT_FALSE(peer(app).overlays.dialog.visible);
    EXPECT_EQ(result().ready, c.ready);
    if (c.ready) {
      EXPECT_EQ(result().kind, c.kind);
      // A cancelled answer carries no button worth checking, so the escape row's `ok` is just a
      // filler.
      if (c.kind == DialogResult::Kind::button) {
        EXPECT_EQ(result().button, c.button);
      }
    }
  }
}

TEST_F(DialogInputTest, ConfirmationClickBesideButtonsAndOtherKeysDoNothing) {
  open(Layout::message, {DialogButton::ok, DialogButton::cancel});
  frame();
  // The viewport given here has to match the window the fixture draws in, or the computed box
  // would not be where the dialog is. Two pixels in from its corner is inside the box but off the
  // buttons.
  const ui::Rect box = peer(app).overlays.dialog.rect(*canvas, {0, 0, 1280, 800});
  click(box.x + 2, box.y + 2);
  key("a");
  type("x");
  EXPECT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_FALSE(result().ready);
  auto [x, y] = centreOf("OK");
  move(x, y);
  EXPECT_EQ(peer(app).overlays.dialog.hovered_button, DialogButton::ok);
  EXPECT_EQ(host->cursor, platform::CursorKind::hand);
  move(box.x + 2, box.y + 2);
  EXPECT_EQ(host->cursor, platform::CursorKind::arrow);
}

TEST_F(DialogInputTest, PromptNeedsTextAndDropsLineBreaks) {
  open(Layout::prompt, {DialogButton::ok, DialogButton::cancel});
  key("return");
  // The position is kept for the second click below, which relies on the button staying put while
  // text is typed.
  auto [okX, okY] = centreOf("OK");
  click(okX, okY);
  EXPECT_TRUE(peer(app).overlays.dialog.visible) << "empty text is no answer";
  EXPECT_FALSE(result().ready);
  // Both line break bytes are dropped, leaving "scene". Left puts the cursor between n and e, and
  // Backspace removes the n, which gives "scee".
  type("sc\r\nene");
  key("left");
  key("backspace");  // editing keys go to the field
  EXPECT_EQ(peer(app).overlays.dialog.input.text, "scee");
  click(okX, okY);
  ASSERT_TRUE(result().ready);
  EXPECT_EQ(result().kind, DialogResult::Kind::text);
  EXPECT_EQ(result().text, "scee");
  peer(app).overlays.dialog.input.setText("changed");  // the answer is its own copy
  EXPECT_EQ(result().text, "scee");

  // Text is typed first, so a cancelled prompt is shown to give up even a usable answer. The
  // Cancel button here yields `cancelled`, while in the list layout it yields `button`.
  for (const char* how : {"escape", "cancel"}) {
    SCOPED_TRACE(how);
    open(Layout::prompt, {DialogButton::ok, DialogButton::cancel});
    type("x");
    if (std::string_view(how) == "escape") {
      key("escape");
    } else {
      auto [x, y] = centreOf("Cancel");
      click(x, y);
    }
    ASSERT_TRUE(result().ready);
    EXPECT_EQ(result().kind, DialogResult::Kind::cancelled);
    EXPECT_FALSE(peer(app).overlays.dialog.visible);
  }
}

TEST_F(DialogInputTest, PromptClickAndDragPlaceTheCursorByMidpoints) {
  ui::Dialog& d = open(Layout::prompt, {DialogButton::ok, DialogButton::cancel});
  // Character boundaries lie at bytes 0, 1, 3, 6 and 7. The literal is split before b because b is
  // a hex digit and would otherwise be read as part of the escape.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC" "b";  // a, e-acute (2 bytes), euro (3 bytes), b
  d.input.setText(text);
  frame();
  const ui::Rect field = app::dialog_input::fieldRect(d, {0, 0, 1280, 800}, *canvas);
  ASSERT_GT(field.width, 0.0f);
  // Measures the first n bytes, so n must be a character boundary.
  const auto width = [&](std::size_t n) { return canvas->measureText(rendering::FontSlot::ui, text.substr(0, n)); };
  // The text starts 4 inside the field; the midpoints below depend on this inset.
  const float x0 = field.x + 4;
  struct Case {
    float x;
    std::size_t offset;
  };
  // The cursor goes to the nearer boundary. Between bytes 1 and 3 the switch is at (width(1) +
  // width(3)) / 2: half a pixel left gives 1, half a pixel right gives 3, and never 2, which would
  // split the e-acute. Points before or past the text give 0 or 7.
  const std::vector<Case> cases = {
      {field.x + 1, 0},
      {x0 + width(1) / 2 - 0.5f, 0},
      {x0 + width(1) / 2 + 0.5f, 1},
      {x0 + (width(1) + width(3)) / 2 - 0.5f, 1},
      {x0 + (width(1) + width(3)) / 2 + 0.5f, 3},
      {x0 + (width(3) + width(6)) / 2 + 0.5f, 6},
      {field.x + 290, text.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x - x0);
    press(c.x, field.y + 10);
    // The release ends this press, so the next case starts a new click instead of extending a
    // selection.
    press(c.x, field.y + 10, platform::MouseButton::left, false);
    EXPECT_EQ(d.input.cursor, c.offset);
    EXPECT_FALSE(d.input.has_anchor) << "a click selects nothing";
  }
  // Both ends lie just right of a boundary and snap to bytes 1 and 6, which selects the two
  // accented and currency characters, 2 + 3 = 5 bytes.
  drag(x0 + width(1) + 0.5f, field.y + 10, x0 + width(6) + 0.5f, field.y + 10);
  EXPECT_EQ(d.input.selectedText(), text.substr(1, 5));
  type("Z");  // typing replaces the selection
  EXPECT_EQ(d.input.text, "aZb");
  EXPECT_TRUE(d.visible);
}

TEST_F(DialogInputTest, MessageClosesOnAnyKeyOrClickAndOpensTheFirstLink) {
  // The dialog closes in each round, so it is opened and filled afresh every time.
  const auto lines = [&] {
    ui::Dialog& d = open(Layout::lines);
    d.lines = {{"About", 0, true}, {"https://first.example/", 2}, {"https://second.example/", 2}};
  };
  lines();
  key("a");
  EXPECT_FALSE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(result().kind, DialogResult::Kind::cancelled);
  EXPECT_TRUE(result().ready);

  lines();
  click(3, 3);
  EXPECT_FALSE(peer(app).overlays.dialog.visible);
  EXPECT_TRUE(host->opened_urls.empty());

  lines();
  auto [x, y] = centreOf("https://second.example/");
  move(x, y);
  EXPECT_EQ(host->cursor, platform::CursorKind::hand);
  // The press alone closes the dialog, with no release sent. It lands on the second link, yet the
  // address expected to open is that of the first.
  press(x, y);
  EXPECT_FALSE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(host->opened_urls, std::vector<std::string>{"https://first.example/"});
}

TEST_F(DialogInputTest, ListRowsAndButtons) {
  ui::Dialog& d = open(Layout::list, {DialogButton::cancel});
  d.rows = {{"first", ""}, {"second", "detail"}, {"third", ""}};
  auto [x, y] = centreOf("second");
  move(x, y);
  EXPECT_EQ(d.hovered_row, 1u);
  EXPECT_EQ(host->cursor, platform::CursorKind::hand);
  key("return");  // only Escape acts of the keys
  EXPECT_TRUE(d.visible);
  press(x, y);
  ASSERT_TRUE(result().ready);
  EXPECT_EQ(result().kind, DialogResult::Kind::row);
  EXPECT_EQ(result().row, 1u);

  // The rows are set on the same object that `d` names, after `open` has reset it.
  open(Layout::list, {DialogButton::cancel}).rows = {{"only", ""}};
  auto [cx, cy] = centreOf("Cancel");
  click(cx, cy);
  EXPECT_EQ(result().kind, DialogResult::Kind::button);
  EXPECT_EQ(result().button, DialogButton::cancel);

  open(Layout::list).rows = {{"only", ""}};
  key("escape");
  EXPECT_EQ(result().kind, DialogResult::Kind::cancelled);
}

TEST_F(DialogInputTest, LocationListKeysScrollAndHover) {
  ui::Dialog& d = open(Layout::location_list);
  // Fifteen rows are more than fit: the checks below imply a window of ten.
  for (int i = 0; i < 15; ++i) d.rows.push_back({"row" + std::to_string(i), ""});
  key("down");
  key("up");
  EXPECT_FALSE(d.selected_row) << "no selection: nothing moves";
  d.selected_row = 0;
  key("up");
  EXPECT_EQ(d.selected_row, 0u);
  EXPECT_FALSE(d.preview_stale);
  // Twelve steps from row 0 reach row 12, and the window scrolls just enough to show it last: 12 -
  // 9 = 3. At the final row 14 the first visible row is 14 - 9 = 5.
  for (int i = 0; i < 12; ++i) key("down");
  EXPECT_EQ(d.selected_row, 12u);
  EXPECT_EQ(d.first_visible_row, 3u);
  EXPECT_TRUE(d.preview_stale);
  for (int i = 0; i < 5; ++i) key("down");
  EXPECT_EQ(d.selected_row, 14u) << "the last row keeps the selection";
  EXPECT_EQ(d.first_visible_row, 5u);
  // Going up from 14 to 4 passes the top of the window at 5, so the window now starts at the
  // selection itself.
  for (int i = 0; i < 10; ++i) key("up");
  EXPECT_EQ(d.selected_row, 4u);
  EXPECT_EQ(d.first_visible_row, 4u);

  // Cleared by hand, so that the flag seen below can come only from the hover. In this layout
  // hovering moves the selection, and Return then answers with that row.
  d.preview_stale = false;
  auto [x, y] = centreOf("row6");
  move(x, y);
  EXPECT_EQ(d.selected_row, 6u);
  EXPECT_TRUE(d.preview_stale);
  EXPECT_EQ(host->cursor, platform::CursorKind::hand);
  key("return");
  ASSERT_TRUE(result().ready);
  EXPECT_EQ(result().kind, DialogResult::Kind::row);
  EXPECT_EQ(result().row, 6u);

  ui::Dialog& again = open(Layout::location_list);
  for (int i = 0; i < 3; ++i) again.rows.push_back({"loc" + std::to_string(i), ""});
  auto [lx, ly] = centreOf("loc2");
  click(lx, ly);
  EXPECT_EQ(result().row, 2u);
  EXPECT_FALSE(peer(app).overlays.dialog.visible);
}

TEST_F(DialogInputTest, NothingReachesTheEditorBehindTheDialog) {
  const std::string path = project / "a.qorl";
  testsupport::writeAll(path, "line\n");
  ASSERT_TRUE(peer(app).documents.open(path));
  core::TextBuffer& buffer = *peer(app).tabs.buffer(0);
  buffer.primary() = core::Cursor::at(0, 0);
  // The unsaved edit makes the buffer differ from the file, so a save that slipped through would
  // show on disk and clear the modified mark, and typing that slipped through would change the
  // buffer.
  ASSERT_TRUE(buffer.insertText("edit "));
  const std::string before = buffer.text();
  open(Layout::message, {DialogButton::ok});
  key("ctrl+s");
  type("typed");
  frame();
  EXPECT_EQ(testsupport::readAll(path), "line\n");
  EXPECT_EQ(buffer.text(), before);
  EXPECT_TRUE(peer(app).tabs.bar().tabs[0].modified);
}

}  // namespace
