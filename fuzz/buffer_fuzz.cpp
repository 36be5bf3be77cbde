// Drives a text buffer with an operation sequence read from the input: the
// first bytes are the starting text (up to a zero byte, taken as it is, broken
// UTF-8 included), the rest are operations with their operands (cursors placed
// anywhere, typed texts, multi-cursor deletion, undo, redo, cursor adding).
// Checks: a valid starting text stays valid UTF-8, the reported change spans
// explain every changed line, and undoing everything restores the starting
// text while redoing everything gives the final one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/multi_cursor.h"
#include "core/text_buffer.h"
#include "core/utf8.h"

namespace {

const char* const kTexts[] = {"a", "_", " ", "\t", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\n", "\r\n",
                              "\r", "xy\nz", "(", "\xC3\xBC\n", "foo", ""};

struct Reader {
  const std::uint8_t* p;
  const std::uint8_t* end;
  bool more() const { return p < end; }
  std::uint8_t byte() { return p < end ? *p++ : 0; }
};

void check(bool ok) {
  if (!ok) std::abort();
}

void checkSpan(const std::vector<std::string>& before, const core::TextBuffer& b,
               const std::optional<core::ChangeSpan>& span) {
  if (!span) {
    check(b.lines() == before);
    return;
  }
  check(span->first + span->removed <= before.size());
  check(b.lineCount() == before.size() - span->removed + span->added);
  for (std::size_t i = 0; i < span->first; ++i) check(before[i] == b.line(i));
  for (std::size_t i = span->first + span->removed, j = span->first + span->added; i < before.size(); ++i, ++j) {
    check(before[i] == b.line(j));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* zero = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
  const std::string_view initial(reinterpret_cast<const char*>(data), zero ? static_cast<std::size_t>(zero - data) : size);
  Reader in{zero ? zero + 1 : data + size, data + size};

  core::TextBuffer b;
  std::int64_t now = 0;
  b.history.clock = [&now] { return now; };
  if (!b.load(initial)) return 0;
  const bool valid = core::utf8::isValid(initial);
  const std::string original = b.text();
  core::SpanTracker spans;
  b.attachTracker(&spans);

  int steps = 0;
  while (in.more() && steps++ < 200) {
    const auto before = b.lines().toVector();
    const std::uint8_t op = in.byte();
    now += in.byte() * 4;
    {
      std::optional<core::UndoGroup> group;
      if (op & 0x80) group.emplace(b);
      switch (op % 11) {
        case 0: {
          b.cursors.collapse();
          b.cursors.cursors.clear();
          const int n = 1 + in.byte() % 4;
          for (int i = 0; i < n; ++i) {
            core::Cursor c = core::Cursor::at(in.byte() % (b.lineCount() + 2), in.byte());
            if (in.byte() & 1) c.setAnchor(in.byte() % (b.lineCount() + 2), in.byte());
            b.cursors.cursors.push_back(c);
          }
          break;
        }
        case 1: (void)b.insertTextMulti(kTexts[in.byte() % std::size(kTexts)]); break;
        case 2: b.deleteCharBeforeMulti(); break;
        case 3: b.deleteSelectionMulti(); break;
        case 4: b.undo(); break;
        case 5: b.redo(); break;
        case 6: (void)b.insertText(kTexts[in.byte() % std::size(kTexts)]); break;
        case 7: b.deleteSelection(); break;
        case 8: core::multi_cursor::addCursorBelow(b); break;
        case 9: core::multi_cursor::addCursorNextOccurrence(b); break;
        default: b.moveCursorsRight(); break;
      }
    }
    checkSpan(before, b, spans.take());
    if (valid) {
      for (std::size_t i = 0; i < b.lineCount(); ++i) check(core::utf8::isValid(b.line(i)));
    }
  }

  while (!b.history.redo_stack.empty()) b.redo();
  const std::string final = b.text();
  // Fewer steps than the history keeps: everything can be undone.
  while (!b.history.undo_stack.empty()) b.undo();
  check(b.text() == original);
  while (!b.history.redo_stack.empty()) b.redo();
  check(b.text() == final);
  return 0;
}
