// The editor with vim mode on, a driver that types vim notation, and marked
// texts: "[x]" marks the primary cursor on x, "[]" a cursor at a line's end
// (or on an empty line); further marks add cursors.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.h"
#include "editor_fixture.h"
#include "support/vim_driver.h"
#include "support/editor_peer.h"

namespace editortest {

struct Marked {
  std::string text;
  std::vector<core::Position> cursors;
};

inline Marked parseMarked(std::string_view marked) {
  Marked out;
  std::size_t line = 0, col = 0;
  for (std::size_t i = 0; i < marked.size(); ++i) {
    const char ch = marked[i];
    if (ch == '[') {
      out.cursors.push_back({line, col});
      continue;
    }
    if (ch == ']') continue;
    out.text.push_back(ch);
    if (ch == '\n') {
      ++line, col = 0;
    } else {
      ++col;
    }
  }
  return out;
}

class VimTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    config::Settings::program.vim_mode_enabled = true;
    driver = std::make_unique<testsupport::VimDriver>(*editor);
  }
  void TearDown() override {
    driver.reset();
    EditorTest::TearDown();
  }

  // Loads a marked text, NORMAL, cursors as marked.
  void start(std::string_view marked) {
    const Marked m = parseMarked(marked);
    load(m.text);
    testsupport::EditorPeer::vim(*editor).mode = editor::vim::Mode::normal;
    if (m.cursors.empty()) return;
    place(m.cursors[0].line, m.cursors[0].col);
    for (std::size_t i = 1; i < m.cursors.size(); ++i) addCursor(m.cursors[i].line, m.cursors[i].col);
  }
  void keys(std::string_view notation) { driver->keys(notation); }

  // The text with the primary cursor marked.
  std::string marked() const {
    const core::Cursor& c = buffer->primary();
    std::string out;
    for (std::size_t l = 0; l < buffer->lineCount(); ++l) {
      if (l > 0) out.push_back('\n');
      const std::string_view s = buffer->line(l);
      if (l != c.line) {
        out += s;
        continue;
      }
      const std::size_t col = std::min(c.col, s.size());
      const std::size_t end = core::utf8::nextBoundary(s, col);
      out += s.substr(0, col);
      out += "[";
      out += s.substr(col, end - col);
      out += "]";
      out += s.substr(end);
    }
    return out;
  }
  editor::vim::Mode mode() const { return editor->vimState().mode; }

  std::unique_ptr<testsupport::VimDriver> driver;
};

}  // namespace editortest
