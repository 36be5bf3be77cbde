// The line store keeps a loaded text's lines in one shared block and gives a
// line its own buffer when it is first changed; these tests check that every
// kind of edit reads back the right bytes whichever way a line is held, that
// the block is rebuilt without losing a line, and that a buffer over the
// store edits and undoes at its edges.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/line_store.h"
#include "core/text_buffer.h"
#include "support/test_support.h"

namespace {

using core::LineStore;
using core::TextBuffer;
using Lines = std::vector<std::string>;

// Every splice on a line held in the shared block, and the same on a line
// that already has a buffer of its own (changed once before).
TEST(LineStorePacked, SplicesReadBackTheSameWhereverTheLineLives) {
  struct Case {
    const char* what;
    std::size_t from;
    std::size_t count;
    std::string_view text;
    const char* expected;
  };
  const Case cases[] = {
      {"insert at the start", 0, 0, ">>", ">>middle"},
      {"insert at the end", 6, 0, "<<", "middle<<"},
      {"insert inside", 3, 0, "--", "mid--dle"},
      {"erase the start", 0, 3, "", "dle"},
      {"erase the end", 3, 3, "", "mid"},
      {"replace inside, longer", 1, 2, "IDDLE-IDD", "mIDDLE-IDDdle"},
      {"replace all", 0, 6, "x", "x"},
      {"erase all", 0, 6, "", ""},
      {"a count past the end is cut there", 4, 99, "", "midd"},
      {"a start past the end appends", 99, 1, "!", "middle!"},
  };
  for (const Case& c : cases) {
    for (const bool owned : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (owned ? ", own buffer" : ", shared block"));
      LineStore s{"first", "middle", "last"};
      if (owned) {
        s.splice(1, 0, 0, "?");
        s.splice(1, 0, 1, "");
      }
      s.splice(1, c.from, c.count, c.text);
      EXPECT_EQ(s, (Lines{"first", c.expected, "last"}));
      EXPECT_EQ(s.bytes(), 9 + std::string_view(c.expected).size());
    }
  }
}

// The text put in may be a view of the line itself or of another line, held
// either way.
TEST(LineStorePacked, SplicedTextMayViewTheStore) {
  LineStore s{"abc", "xyz"};
  s.splice(0, 3, 0, s[0]);  // the block's own bytes
  EXPECT_EQ(s[0], "abcabc");
  s.splice(0, 0, 0, s[0]);  // its own buffer, which may move
  EXPECT_EQ(s[0], "abcabcabcabc");
  s.splice(1, 1, 1, s[0].substr(0, 3));
  EXPECT_EQ(s, (Lines{"abcabcabcabc", "xabcz"}));
  s.insert(1, s[1]);
  s.assign(0, s[2]);
  EXPECT_EQ(s, (Lines{"xabcz", "xabcz", "xabcz"}));
}

// Changing most lines of a large loaded text and then removing lines
// rebuilds the shared block: every line keeps its bytes, and the store
// holds less than before.
TEST(LineStorePacked, RebuiltBlockKeepsEveryLine) {
  Lines expected;
  std::vector<std::string_view> views;
  for (int i = 0; i < 20'000; ++i) expected.push_back("line number " + std::to_string(i));
  for (const std::string& l : expected) views.push_back(l);
  LineStore s;
  s.assignAll(views);
  ASSERT_EQ(s, expected);
  for (std::size_t i = 0; i < expected.size(); i += 3) {
    s.splice(i, 0, 4, "LINE");
    expected[i].replace(0, 4, "LINE");
  }
  const std::size_t before = s.heldBytes();
  // Erasing lines both ways, from the gap's either side.
  for (std::size_t i = 1; i < 12'000; ++i) {
    const std::size_t at = (i * 7) % s.size();
    s.erase(at, 1);
    expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
  }
  EXPECT_EQ(s, expected);
  EXPECT_LT(s.heldBytes(), before);

  LineStore copy(s);
  s.assign(0, "changed");
  EXPECT_EQ(copy, expected);
  LineStore moved(std::move(copy));
  EXPECT_EQ(moved, expected);
}

// A snapshot reads the lines as they were when it was taken, whatever the
// store does afterwards (edits of block lines and of lines with buffers of
// their own, erasing that rebuilds the block, a lent text let go), and its
// file text joins them with the buffer's line ends; it shares the loaded
// bytes instead of copying them.
TEST(LineStorePacked, ASnapshotKeepsTheTextItWasTakenOf) {
  for (const bool lent : {false, true}) {
    SCOPED_TRACE(lent ? "lent text" : "own block");
    std::string file;
    for (int i = 0; i < 5'000; ++i) file += "line number " + std::to_string(i) + "\r\n";
    file += "last";
    TextBuffer b;
    if (lent) {
      ASSERT_TRUE(b.load(std::make_shared<const std::string>(file)));
    } else {
      ASSERT_TRUE(b.load(file));
    }
    b.primary() = core::Cursor::at(3, 0);
    ASSERT_TRUE(b.insertText("typed "));  // a line with a buffer of its own
    const Lines expected = b.lines().toVector();
    const std::string fileText = b.fileText();
    const core::TextSnapshot snap = b.snapshot();
    // A loaded line is read from the same bytes; the changed one is a copy.
    EXPECT_EQ(snap.lines[100].data(), b.line(100).data()) << "the loaded bytes were copied";
    EXPECT_NE(snap.lines[3].data(), b.line(3).data());
    // Edits after it: block lines, the owned line, and enough erasing to
    // rebuild the block.
    b.primary() = core::Cursor::at(3, 0);
    ASSERT_TRUE(b.insertText("more "));
    b.primary() = core::Cursor::at(10, 2);
    ASSERT_TRUE(b.insertText("x\ny"));
    b.primary() = core::Cursor::at(1, 0);
    b.primary().setAnchor(4'000, 0);
    ASSERT_TRUE(b.deleteSelection());
    ASSERT_TRUE(b.load("gone"));
    EXPECT_EQ(snap.lines, expected);
    EXPECT_EQ(snap.fileText(), fileText);
    EXPECT_EQ(snap.line_end, core::LineEnd::crlf);
  }
}

// An empty line, however it came to be, points at bytes (as a std::string
// does), so a reader may copy its zero bytes from there.
TEST(LineStorePacked, EmptyLinesPointAtBytes) {
  LineStore s{"", "a", "bc"};
  s.splice(1, 0, 1, "");
  s.assign(2, "x");
  s.splice(2, 0, 1, "");
  s.insertEmpty(1, 2);
  s.erase(0, 1);
  ASSERT_EQ(s, (Lines{"", "", "", ""}));
  for (std::size_t i = 0; i < s.size(); ++i) EXPECT_NE(s[i].data(), nullptr) << i;
}

// A loaded text lent as the block: lines read it in place and are never
// written through (a changed line gets its own buffer), copies of the store
// hold their own bytes, and compacting lets the lent text go.
TEST(LineStorePacked, LentTextIsReadInPlaceAndNeverWritten) {
  std::string text;
  for (int i = 0; i < 10'000; ++i) text += "line " + std::to_string(i) + "\n";
  const auto lent = std::make_shared<const std::string>(text);
  TextBuffer buffer;
  ASSERT_TRUE(buffer.load(lent));
  const LineStore& s = buffer.lines();
  ASSERT_EQ(s.sharedBlock(), lent);
  EXPECT_EQ(buffer.text(), text);
  EXPECT_EQ(s[3].data(), lent->data() + 21) << "read in place";
  // A loaded line costs its 8-byte slot alone, the last run of slots rounded
  // up to a whole chunk.
  EXPECT_GE(s.heldBytes(), text.size() + 8 * s.size());
  EXPECT_LT(s.heldBytes(), text.size() + 8 * s.size() + 8 * 1024 + s.size() / 64);

  LineStore copy(s);
  EXPECT_EQ(copy.sharedBlock(), nullptr);
  buffer.primary() = core::Cursor::at(3, 2);
  ASSERT_TRUE(buffer.insertText("XY"));
  EXPECT_EQ(buffer.line(3), "liXYne 3");
  EXPECT_EQ(*lent, text) << "the lent bytes are not written";
  EXPECT_EQ(copy[3], "line 3");

  // Removing most lines rebuilds the block without the lent text.
  buffer.primary() = core::Cursor::at(10, 0);
  buffer.primary().anchor_line = 9'000;
  buffer.primary().anchor_col = 0;
  ASSERT_TRUE(buffer.deleteSelection());
  EXPECT_EQ(s.sharedBlock(), nullptr);
  EXPECT_EQ(lent.use_count(), 1);
  EXPECT_EQ(buffer.line(10), "line 9000");
  EXPECT_EQ(buffer.line(3), "liXYne 3");
  EXPECT_EQ(*lent, text);
}

// Seeded runs of every kind of change on a store of a few thousand lines
// (over several runs of slots), mirrored on a plain vector of strings, with
// snapshots taken along the way and kept, edited in turn or let go: the
// store reads as the model after every step and each snapshot as the text it
// was taken of, whatever either side did since. MIRVEL_SEED replays one seed.
TEST(LineStorePacked, SeededChangesAndSnapshotsReadAsTheModel) {
  testsupport::forEachSeed(20, [](std::uint32_t seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const auto pick = [&rng](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(rng); };
    const auto word = [&](std::size_t max) {
      std::string w(pick(max), 'a');
      for (char& c : w) c = static_cast<char>('a' + pick(25));
      return w;
    };
    Lines model;
    for (std::size_t i = 0; i < 3'000; ++i) model.push_back(word(12));
    LineStore store;
    std::shared_ptr<const std::string> lent;
    const auto load = [&] {
      std::vector<std::string_view> views;
      if (pick(1)) {
        std::string joined;
        for (const std::string& l : model) joined += l;
        lent = std::make_shared<const std::string>(std::move(joined));
        std::size_t at = 0;
        for (const std::string& l : model) {
          views.emplace_back(lent->data() + at, l.size());
          at += l.size();
        }
        store.assignShared(lent, views);
      } else {
        views.assign(model.begin(), model.end());
        store.assignAll(views);
      }
    };
    load();
    struct Taken {
      LineStore snap;
      Lines expected;
    };
    std::vector<Taken> taken;
    for (int step = 0; step < 400; ++step) {
      const std::size_t n = model.size();
      switch (pick(11)) {
        case 0:
        case 1: {  // typing into a line
          const std::size_t i = pick(n - 1);
          const std::size_t from = pick(model[i].size());
          const std::size_t count = pick(3);
          const std::string text = word(4);
          store.splice(i, from, count, text);
          model[i].replace(from, std::min(count, model[i].size() - from), text);
          break;
        }
        case 2: {  // new lines, now and then a run over several chunks
          const std::size_t at = pick(n);
          const std::size_t count = pick(9) == 0 ? 1 + pick(2'500) : 1 + pick(3);
          store.insertEmpty(at, count);
          model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), count, std::string());
          break;
        }
        case 3: {
          const std::size_t at = pick(n);
          const std::string text = word(20);
          store.insert(at, text);
          model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), text);
          break;
        }
        case 4:
        case 5: {  // erasing, now and then most of the text (the block rebuilt)
          if (n < 2) break;
          const std::size_t at = pick(n - 2);
          const std::size_t count = std::min(n - 1 - at, pick(9) == 0 ? pick(n) : 1 + pick(4));
          store.erase(at, count);
          model.erase(model.begin() + static_cast<std::ptrdiff_t>(at),
                      model.begin() + static_cast<std::ptrdiff_t>(at + count));
          break;
        }
        case 6: {  // a line set to another line's bytes
          const std::size_t i = pick(n - 1);
          const std::size_t j = pick(n - 1);
          store.assign(i, store[j]);
          model[i] = model[j];
          break;
        }
        case 7:
        case 8:
          taken.push_back({store.snapshot(), model});
          break;
        case 9:
          if (!taken.empty()) {
            // A snapshot let go, or changed itself: its copy is its own.
            Taken& t = taken[pick(taken.size() - 1)];
            if (pick(1) == 0) {
              t = std::move(taken.back());
              taken.pop_back();
            } else if (!t.snap.empty()) {
              const std::size_t i = pick(t.snap.size() - 1);
              t.snap.splice(i, 0, 0, "snap");
              t.expected[i].insert(0, "snap");
              t.snap.insertEmpty(pick(t.snap.size()), 1 + pick(1'500));
              t.expected = t.snap.toVector();
            }
          }
          break;
        case 10:
          if (pick(15) == 0) load();
          if (pick(15) == 0) {
            LineStore copy(store);
            store = std::move(copy);
          }
          break;
        default:
          break;
      }
      ASSERT_EQ(store.size(), model.size()) << "step " << step;
      if (step % 25 == 0 || step == 399) {
        ASSERT_EQ(store, model) << "step " << step;
      }
      if (step % 50 == 0) {
        for (const Taken& t : taken) {
          ASSERT_EQ(t.snap, t.expected) << "step " << step;
        }
      }
    }
    std::size_t bytes = 0;
    for (const std::string& l : model) bytes += l.size();
    EXPECT_EQ(store.bytes(), bytes);
    for (const Taken& t : taken) {
      EXPECT_EQ(t.snap, t.expected);
    }
  });
}

// A snapshot is read on another thread (as a save joins it on the writer's)
// while the store goes on changing: typing, new lines and erasing over the
// lines the snapshot shares with it. The snapshot reads its own text
// throughout.
TEST(LineStorePacked, SnapshotReadElsewhereWhileTheStoreChanges) {
  Lines lines;
  for (int i = 0; i < 20'000; ++i) lines.push_back("line " + std::to_string(i));
  LineStore store(lines);
  store.splice(5, 0, 0, "typed ");
  lines[5].insert(0, "typed ");
  for (int round = 0; round < 4; ++round) {
    const LineStore snap = store.snapshot();
    std::thread reader([&snap, &lines] {
      for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(snap, lines);
      }
    });
    for (std::size_t i = 0; i < 3'000; ++i) {
      const std::size_t at = (i * 7'919) % store.size();
      store.splice(at, 0, 0, "x");
      if (i % 50 == 0) store.insertEmpty(at, 3);
      if (i % 70 == 0) store.erase(at, 2);
    }
    reader.join();
    lines = store.toVector();
  }
}

struct EdgeCase {
  const char* what;
  std::string file;
};

// A buffer loaded from each kind of file takes edits at its first and last
// byte; undoing them gives the file back, redoing them the edited text.
TEST(LineStorePacked, BufferEditsAtBothEndsUndoAndRedo) {
  const EdgeCase cases[] = {
      {"empty file", ""},
      {"one line", "only"},
      {"one line and its line feed", "only\n"},
      {"a huge line", std::string(1 << 20, 'h')},
      {"many lines", [] {
         std::string t;
         for (int i = 0; i < 5'000; ++i) t += "    :Mara: \"Step " + std::to_string(i) + "\"\n";
         return t;
       }()},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.what);
    TextBuffer b;
    ASSERT_TRUE(b.load(c.file).has_value());
    ASSERT_EQ(b.text(), c.file);
    std::string expected = c.file;

    b.primary() = {};
    ASSERT_TRUE(b.insertText("<<\n").has_value());
    expected.insert(0, "<<\n");
    const std::size_t last = b.lineCount() - 1;
    b.primary().line = last;
    b.primary().col = b.line(last).size();
    ASSERT_TRUE(b.insertText("\n>>").has_value());
    expected += "\n>>";
    b.deleteCharBefore();
    expected.pop_back();
    // Across the first line break.
    b.primary() = {};
    b.primary().line = 1;
    b.primary().anchor_line = 0;
    b.primary().anchor_col = 1;
    EXPECT_TRUE(b.deleteSelection());
    expected.erase(1, 2);
    EXPECT_EQ(b.text(), expected);
    // The store's byte count follows every kind of edit: one line feed per break.
    const auto counted = [&b] { return b.lines().bytes() + b.lineCount() - 1; };
    EXPECT_EQ(counted(), expected.size());

    while (!b.history.undo_stack.empty()) b.undo();
    EXPECT_EQ(b.text(), c.file);
    EXPECT_EQ(counted(), c.file.size());
    while (!b.history.redo_stack.empty()) b.redo();
    EXPECT_EQ(b.text(), expected);
    EXPECT_EQ(counted(), expected.size());
  }
}

}  // namespace
