// The code editor on a buffer, with the embedded code font from a recording
// canvas and a fixed rectangle, and functions that send keys, text, clicks,
// drags and releases the way the shell does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "input/command_queue.h"
#include "config/settings.h"
#include "core/text_buffer.h"
#include "editor/code_editor.h"
#include "input/keys.h"
#include "platform/clipboard.h"
#include "rendering/recording_canvas.h"
#include "support/editor_peer.h"

namespace editortest {

namespace sc = input::scancode;
using input::Modifiers;

inline constexpr std::uint16_t kC = 6, kR = 21, kS = 22, kV = 25, kX = 27, kY = 28;

inline Modifiers shift() { return {.shift = true}; }
inline Modifiers ctrlKey() { return {.gui = true}; }  // the physical Ctrl key
inline Modifiers alt() { return {.alt = true}; }

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config::Settings::program = {};
    auto created = rendering::RecordingCanvas::create();
    ASSERT_TRUE(created) << errorName(created.error());
    canvas = std::move(*created);
    ASSERT_TRUE(canvas->loadFonts(14, 15));
    font = canvas->fontAtlas(rendering::FontSlot::code);
    ASSERT_NE(font, nullptr);
    buffer = std::make_unique<core::TextBuffer>();
    editor = std::make_unique<editor::CodeEditor>(*buffer, true, true, &clipboard, commands.outbox());
    testsupport::EditorPeer::wrap(*editor).char_width = cell();
  }
  void TearDown() override {
    editor.reset();
    config::Settings::program = {};
  }

  float cell() const { return font->cellWidth(); }
  float lineHeight() const { return font->lineHeight(); }

  // Replaces the text (as a file load) and lexes it.
  void load(std::string_view text) {
    ASSERT_TRUE(buffer->load(text));
    testsupport::EditorPeer::retokenize(*editor);
  }
  std::string text() const { return buffer->text(); }
  // The command the editor posted for the shell, and its line (0: none).
  std::optional<input::Command> pendingCommand() const {
    return commands.command() ? std::optional(commands.command()->command) : std::nullopt;
  }
  std::size_t pendingLine() const { return commands.command() ? commands.command()->line : 0; }
  core::Cursor& cursor() { return buffer->primary(); }
  void place(std::size_t line, std::size_t col) {
    buffer->cursors.collapse();
    cursor() = core::Cursor::at(line, col);
  }
  void select(std::size_t aline, std::size_t acol, std::size_t line, std::size_t col) {
    place(line, col);
    cursor().setAnchor(aline, acol);
  }
  void addCursor(std::size_t line, std::size_t col) { buffer->cursors.addCursorFull(core::Cursor::at(line, col)); }
  std::vector<core::Position> positions() const {
    std::vector<core::Position> out;
    for (const auto& c : buffer->cursors.cursors) out.push_back(c.position());
    return out;
  }

  void key(std::uint16_t scancode, Modifiers mods = {}) { editor->handleKeyDown(scancode, mods); }
  // A key press with the text input it produces, as typing one character.
  void type(std::string_view text) {
    for (char c : text) editor->handleTextInput(std::string_view(&c, 1));
  }

  // The middle of the cell of (line, col) on screen (no wrap, no scroll).
  float xOf(std::size_t col) const {
    return editor->margins(rect, font).text_left + cell() * (static_cast<float>(col) + 0.25f);
  }
  float yOf(std::size_t line) const {
    return rect.y + editor::geometry::kTopMargin + lineHeight() * (static_cast<float>(line) + 0.5f);
  }
  void click(std::size_t line, std::size_t col, bool withShift = false, bool withCtrl = false) {
    editor->handleMouseDown(rect, font, withShift, withCtrl, xOf(col), yOf(line), 0);
  }
  void drag(std::size_t line, std::size_t col) { editor->handleMouseDrag(rect, font, xOf(col), yOf(line), 0); }
  void release() { editor->handleMouseUp(); }
  // A press in the gutter at a fraction of its width.
  bool gutterClick(std::size_t line, float fraction, bool option = false) {
    const float left = rect.x + editor::geometry::kLeftMargin;
    return editor->handleGutterClick(rect, font, option, left + editor->margins(rect, font).gutter_width * fraction,
                                     yOf(line), 0);
  }

  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const auto& i : editor->completion().items) out.push_back(i.text);
    return out;
  }

  editor::Rect rect{0, 0, 800, 600};
  platform::MemoryClipboard clipboard;
  input::CommandQueue commands;  // the shell's, as the editor's outbox sees it
  std::unique_ptr<rendering::RecordingCanvas> canvas;
  const rendering::font::Atlas* font = nullptr;
  std::unique_ptr<core::TextBuffer> buffer;
  std::unique_ptr<editor::CodeEditor> editor;
};

}  // namespace editortest
